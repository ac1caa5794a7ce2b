// The arithmetic of the Net worth screen: the last snapshot's breakdown read
// from its JSON text, with its labels and colours.
import type { NetWorthSnapshot } from "../../../records";
import { sharesOf, type Share } from "../accounts/accountFigures";

/** The breakdown's keys in the core's reply, with their label keys and chart colours. */
export const BREAKDOWN_KEYS = {
  cash_cents: ["netWorth.bucket.cash", "#0D9488"],
  tfsa_cents: ["netWorth.bucket.tfsa", "#0EA5E9"],
  rrsp_cents: ["netWorth.bucket.rrsp", "#9333EA"],
  fhsa_cents: ["netWorth.bucket.fhsa", "#7C3AED"],
  non_registered_cents: ["netWorth.bucket.nonRegistered", "#6366F1"],
  crypto_cents: ["netWorth.bucket.crypto", "#F59E0B"],
  housing_cents: ["netWorth.bucket.housing", "#059669"],
  business_cents: ["netWorth.bucket.business", "#EC4899"],
  vehicles_cents: ["netWorth.bucket.vehicles", "#F97316"],
  other_cents: ["netWorth.bucket.other", "#64748B"],
} as const;

export type BreakdownKey = keyof typeof BREAKDOWN_KEYS;

const isBreakdownKey = (key: string): key is BreakdownKey => Object.hasOwn(BREAKDOWN_KEYS, key);

/**
 * The known keys of a snapshot's breakdown with their whole-cent amounts,
 * zeros left out, shares of the sum, largest first. A breakdown that is not a
 * JSON object (or holds no whole numbers) gives nothing rather than a wrong
 * figure.
 */
export function breakdownShares(snapshot: Pick<NetWorthSnapshot, "breakdown_json"> | undefined): Share[] {
  if (!snapshot) return [];
  let parsed: unknown;
  try {
    parsed = JSON.parse(snapshot.breakdown_json);
  } catch {
    return [];
  }
  if (parsed === null || typeof parsed !== "object" || Array.isArray(parsed)) return [];
  const entries = Object.entries(parsed as Record<string, unknown>).filter(
    (entry): entry is [BreakdownKey, number] => isBreakdownKey(entry[0]) && Number.isSafeInteger(entry[1]),
  );
  return sharesOf(entries);
}
