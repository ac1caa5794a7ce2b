// The arithmetic of the Accounts screen: totals by currency, the allocation by
// type, the table's order, the "Updated" age and the sign a card's typed
// balance is stored with. Canadian and US dollars are never added together:
// there is no exchange rate anywhere in the program.
import { ACCOUNT_TYPES } from "../../choices";
import { relativeTimeFormat } from "../../../formatters";
import type { Account } from "../../../records";

/** The only liability type; every other type is an asset account. */
export const CARD_TYPE = "credit_card";

export const isCard = (account: Pick<Account, "account_type">) => account.account_type === CARD_TYPE;

/** Chart colours by account type. */
const TYPE_COLOURS: Record<string, string> = {
  chequing: "#0D9488",
  savings: "#0D9488",
  credit_card: "#EF4444",
  tfsa: "#0EA5E9",
  rrsp: "#9333EA",
  fhsa: "#7C3AED",
  non_registered: "#6366F1",
  crypto: "#F59E0B",
};
const OTHER_COLOUR = "#64748B";

export const typeColour = (type: string) => TYPE_COLOURS[type] ?? OTHER_COLOUR;

/** Position of a type in the fixed order; unknown types come last. */
export function typeRank(type: string): number {
  const index = ACCOUNT_TYPES.findIndex(([stored]) => stored === type);
  return index === -1 ? ACCOUNT_TYPES.length : index;
}

export interface CurrencyTotal {
  currency: string;
  /** Assets minus what is owed on cards. */
  totalCents: number;
  assetsCents: number;
  /** What is owed on cards, without a sign. */
  owedCents: number;
  hasCard: boolean;
}

/** One total per currency, sorted by currency code. Cards count by their magnitude, whatever their stored sign. */
export function totalsByCurrency(accounts: readonly Account[]): CurrencyTotal[] {
  const totals = new Map<string, CurrencyTotal>();
  for (const account of accounts) {
    const total = totals.get(account.currency) ?? { currency: account.currency, totalCents: 0, assetsCents: 0, owedCents: 0, hasCard: false };
    if (isCard(account)) {
      total.owedCents += Math.abs(account.balance_cents);
      total.hasCard = true;
    } else {
      total.assetsCents += account.balance_cents;
    }
    total.totalCents = total.assetsCents - total.owedCents;
    totals.set(account.currency, total);
  }
  return [...totals.values()].sort((a, b) => a.currency.localeCompare(b.currency));
}

export interface Share {
  key: string;
  cents: number;
  /** Of the sum of magnitudes, 0..1. */
  share: number;
}

/** Sums by key with zeros left out, their shares of the sum of magnitudes, largest first. */
export function sharesOf(sums: ReadonlyMap<string, number> | ReadonlyArray<readonly [string, number]>): Share[] {
  const entries = [...sums].filter(([, cents]) => cents !== 0);
  const whole = entries.reduce((sum, [, cents]) => sum + Math.abs(cents), 0);
  return entries
    .map(([key, cents]) => ({ key, cents, share: whole === 0 ? 0 : Math.abs(cents) / whole }))
    .sort((a, b) => Math.abs(b.cents) - Math.abs(a.cents) || a.key.localeCompare(b.key));
}

/** The balances of the asset accounts summed by type. */
export function allocationByType(accounts: readonly Account[]): Share[] {
  const sums = new Map<string, number>();
  for (const account of accounts) {
    if (!isCard(account)) sums.set(account.account_type, (sums.get(account.account_type) ?? 0) + account.balance_cents);
  }
  return sharesOf(sums);
}

/** The table's order: asset accounts by type, then by name; the cards are listed apart under "Liabilities". */
export function tableGroups(accounts: readonly Account[]): { assets: Account[]; cards: Account[] } {
  const sorted = [...accounts].sort((a, b) => typeRank(a.account_type) - typeRank(b.account_type) || a.name.localeCompare(b.name));
  return { assets: sorted.filter((account) => !isCard(account)), cards: sorted.filter(isCard) };
}

/** What the balance cell shows: a card shows what is owed, without a sign. */
export const shownBalance = (account: Account) => (isCard(account) ? Math.abs(account.balance_cents) : account.balance_cents);

/** The balance to store for a typed value: a card stored negative keeps owing as a negative number. */
export function balanceToStore(account: Account, typedCents: number): number {
  return isCard(account) && account.balance_cents < 0 ? -typedCents : typedCents;
}

const DAY_MS = 86_400_000;

/** The age in whole days from a moment to now (0 for a moment in the future). */
export function ageInDays(updated: Date, now: Date): number {
  return Math.max(0, Math.floor((now.getTime() - updated.getTime()) / DAY_MS));
}

/** From this age on, "Updated" turns into a caution badge. */
export const STALE_AFTER_DAYS = 30;

export interface RelativeAge {
  value: number;
  unit: "day" | "week" | "month";
}

/** Days under 14, weeks under 60 days, months from 60 days, rounded. */
export function relativeAge(days: number): RelativeAge {
  if (days < 14) return { value: days, unit: "day" };
  if (days < 60) return { value: Math.round(days / 7), unit: "week" };
  return { value: Math.round(days / 30), unit: "month" };
}

/** "today", "yesterday", "3 days ago", "5 weeks ago" in the page's language. */
export function formatAge(days: number, locale: string): string {
  const { value, unit } = relativeAge(days);
  return relativeTimeFormat(locale, { numeric: "auto" }).format(-value, unit);
}
