// The arithmetic of "Where to put your money" that is not the core's: how
// months read, what the cushion target accepts, the waterfall's step states
// and how far the first three months of history have come.

/** Months of history the plan needs before it suggests anything. */
export const MONTHS_NEEDED = 3;
/** From this many months the cushion reads as "more than a year". */
export const COVERAGE_CAP_MONTHS = 12;
export const TARGET_MONTHS_MIN = 1;
export const TARGET_MONTHS_MAX = 24;

export const WATERFALL_STEPS = [
  "build_emergency_fund",
  "pay_high_interest_debt",
  "contribute_registered_accounts",
  "invest_surplus",
] as const;
export type WaterfallStep = (typeof WATERFALL_STEPS)[number];
export type StepState = "done" | "current" | "later";

export function stepState(step: string, current: string, completed: readonly string[]): StepState {
  if (completed.includes(step)) return "done";
  return step === current ? "current" : "later";
}

/** Months as the reasoning texts show them: "12+" from a year, else one decimal. */
export function reasoningMonths(months: number | null | undefined, format: (value: number) => string): string {
  const value = months ?? 0;
  return value >= COVERAGE_CAP_MONTHS ? "12+" : format(value);
}

/**
 * The cushion target as typed: a whole number from 1 to 24, or null. Decimals,
 * signs and letters are refused rather than stripped, so "2.5" never becomes 25.
 */
export function parseTargetMonths(text: string): number | null {
  const trimmed = text.trim();
  if (!/^\d+$/.test(trimmed)) return null;
  const months = Number(trimmed);
  return months >= TARGET_MONTHS_MIN && months <= TARGET_MONTHS_MAX ? months : null;
}

/** Finished months counted towards the three the plan needs. */
export function monthsDone(expenseMonthCount: number): number {
  return Math.max(0, Math.min(expenseMonthCount, MONTHS_NEEDED));
}
