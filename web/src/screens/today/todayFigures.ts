// Today's arithmetic, kept apart from the cards so each rule has its own
// test: the budget badge, the cash-flow meter, the net-worth trend and the
// cushion's months.
import type { NetWorthPoint } from "../../records";

export type BudgetBadge = { kind: "left" | "over"; percent: number };

/** "% left" while spending is within the target, "% over" past it (target above 0). */
export function budgetBadge(targetCents: number, spentCents: number): BudgetBadge {
  const spentPercent = (spentCents / targetCents) * 100;
  if (spentCents > targetCents) return { kind: "over", percent: Math.round(spentPercent - 100) };
  return { kind: "left", percent: Math.round(100 - spentPercent) };
}

/** The share of the month's income already spent, in whole percent, shown up to 999. */
export function spentOfIncomePercent(incomeCents: number, spentCents: number): number {
  return Math.round(Math.min((spentCents / incomeCents) * 100, 999));
}

export interface NetWorthTrend {
  differenceCents: number;
  /** |difference ÷ the earlier snapshot| × 100; 0 when that snapshot is 0. */
  percent: number;
}

/** The latest snapshot against the one before it; null with fewer than two. */
export function netWorthTrend(points: readonly NetWorthPoint[]): NetWorthTrend | null {
  if (points.length < 2) return null;
  const latest = points[points.length - 1].total_cents;
  const before = points[points.length - 2].total_cents;
  const differenceCents = latest - before;
  const percent = before === 0 ? 0 : Math.abs(differenceCents / before) * 100;
  return { differenceCents, percent };
}

export const COVERAGE_CAP_MONTHS = 12;
export const DEFAULT_TARGET_MONTHS = 6;
