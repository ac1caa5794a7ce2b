// The net-worth projection: the profile's balances grown month by month at
// fixed yearly rates, with the average monthly surplus (or deficit) added on
// top. Pure arithmetic on cents as floating point; only the recorded figures
// are rounded.
import type { ProjectionInput } from "../records";

/** Yearly growth of a bucket type; any type not listed grows at 0 %. */
export const YEARLY_GROWTH: Readonly<Record<string, number>> = {
  tfsa: 0.07,
  rrsp: 0.07,
  fhsa: 0.07,
  non_registered: 0.07,
  crypto: 0.07,
  real_estate: 0.039,
  vehicle: -0.15,
  chequing: 0,
  savings: 0,
  credit_card: 0,
  business: 0,
  other: 0,
};

export const INCOME_YEARLY_GROWTH = 0.03;
export const SPENDING_YEARLY_GROWTH = 0.02;

/** The types the assumption panel lists, in its order. */
export const GROWTH_TYPES_SHOWN = Object.keys(YEARLY_GROWTH);

export function yearlyGrowth(type: string): number {
  return YEARLY_GROWTH[type] ?? 0;
}

/** The monthly rate that compounds to the yearly one over twelve months. */
export function monthlyRate(yearly: number): number {
  return Math.pow(1 + yearly, 1 / 12) - 1;
}

export interface ProjectionPoint {
  month: number;
  /** "Jan 2027": the chart draws its own labels in the chosen language. */
  label: string;
  total_cents: number;
  investment_gain_cents: number;
  breakdown: Record<string, number>;
}

type Buckets = Map<string, number>;

/** Account balances by account type and asset values by asset type, in one table. */
export function startingBuckets(input: Pick<ProjectionInput, "account_balances" | "asset_values">): Buckets {
  const buckets: Buckets = new Map();
  const add = (type: string, cents: number) => buckets.set(type, (buckets.get(type) ?? 0) + cents);
  for (const row of input.account_balances) add(row.account_type, row.total_cents);
  for (const row of input.asset_values) add(row.asset_type, row.total_cents);
  return buckets;
}

/** Each growing bucket's share of a surplus: its positive balance over all of theirs. */
export function surplusShares(buckets: Buckets): Map<string, number> {
  const growing = [...buckets].filter(([type]) => yearlyGrowth(type) > 0);
  const sum = growing.reduce((total, [, cents]) => total + Math.max(cents, 0), 0);
  const shares = new Map<string, number>();
  if (sum === 0) return shares;
  for (const [type, cents] of growing) shares.set(type, Math.max(cents, 0) / sum);
  return shares;
}

/** Where a surplus without shares, and every deficit, lands. */
export function cashBucket(buckets: Buckets): string {
  if (buckets.has("savings")) return "savings";
  if (buckets.has("chequing")) return "chequing";
  return "cash";
}

const SHORT_MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];

/** "Mon yyyy" of the month `offset` months after `start`'s month. */
export function monthLabel(start: Date, offset: number): string {
  const index = start.getFullYear() * 12 + start.getMonth() + offset;
  return `${SHORT_MONTHS[index % 12]} ${Math.floor(index / 12)}`;
}

function sum(buckets: Buckets): number {
  let total = 0;
  for (const cents of buckets.values()) total += cents;
  return total;
}

function grow(buckets: Buckets) {
  for (const [type, cents] of buckets) buckets.set(type, cents * (1 + monthlyRate(yearlyGrowth(type))));
}

/** Today's net worth as the projection counts it: every balance and asset value. */
export function startingTotal(input: Pick<ProjectionInput, "account_balances" | "asset_values">): number {
  return Math.round(sum(startingBuckets(input)));
}

/** Months 0 to `months`, month 0 being `start`'s month. */
export function projectNetWorth(input: ProjectionInput, months: number, start: Date): ProjectionPoint[] {
  const buckets = startingBuckets(input);
  const shares = surplusShares(buckets);
  const cash = cashBucket(buckets);
  if (!buckets.has(cash)) buckets.set(cash, 0);
  // Grown without any cash flow: what the investments alone earn.
  const growthOnly: Buckets = new Map(buckets);
  const startingTotal = Math.round(sum(buckets));
  const incomeRate = monthlyRate(INCOME_YEARLY_GROWTH);
  const spendingRate = monthlyRate(SPENDING_YEARLY_GROWTH);
  let income = input.avg_monthly_income_cents;
  let spending = input.avg_monthly_expense_cents;
  const points: ProjectionPoint[] = [];
  for (let month = 0; month <= months; month++) {
    if (month > 0) {
      income *= 1 + incomeRate;
      spending *= 1 + spendingRate;
    }
    const surplus = income - spending;
    grow(buckets);
    grow(growthOnly);
    if (surplus > 0 && shares.size > 0) {
      for (const [type, share] of shares) buckets.set(type, (buckets.get(type) ?? 0) + surplus * share);
    } else {
      buckets.set(cash, (buckets.get(cash) ?? 0) + surplus);
    }
    const breakdown: Record<string, number> = {};
    for (const [type, cents] of buckets) breakdown[type] = Math.round(cents);
    points.push({
      month,
      label: monthLabel(start, month),
      total_cents: Math.round(sum(buckets)),
      investment_gain_cents: Math.round(sum(growthOnly)) - startingTotal,
      breakdown,
    });
  }
  return points;
}

/** Whether there is anything to project from: a balance or an asset value. */
export function hasProjectionBase(input: ProjectionInput): boolean {
  return input.account_balances.length > 0 || input.asset_values.length > 0;
}

/** Neither income nor expense history: the projection is growth alone. */
export function growthOnlyProjection(input: ProjectionInput): boolean {
  return input.income_month_count === 0 && input.expense_month_count === 0;
}
