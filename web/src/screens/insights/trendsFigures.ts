// The trends screen's arithmetic, apart from its cards: which months the chart
// shows, the average of the completed ones, and how the category table groups
// and sorts its rows.
import type { CategoryCompareRow, MonthTotal } from "../../records";

export interface MonthBar {
  month: string;
  cents: number;
  /** The current month: still collecting expenses, so never averaged. */
  inProgress: boolean;
}

/** "YYYY-MM" of a local date. */
export function yearMonthOf(now: Date): string {
  return `${now.getFullYear()}-${String(now.getMonth() + 1).padStart(2, "0")}`;
}

/** The months up to the current one (anything dated later is left out), oldest first. */
export function monthBars(totals: readonly MonthTotal[], currentMonth: string): MonthBar[] {
  return totals
    .filter((total) => total.month <= currentMonth)
    .sort((a, b) => a.month.localeCompare(b.month))
    .map((total) => ({ month: total.month, cents: total.total_cents, inProgress: total.month === currentMonth }));
}

export interface CompletedAverage {
  cents: number;
  /** The first and last completed months; null when none is complete. */
  first: string | null;
  last: string | null;
}

export function completedAverage(bars: readonly MonthBar[]): CompletedAverage {
  const completed = bars.filter((bar) => !bar.inProgress);
  if (completed.length === 0) return { cents: 0, first: null, last: null };
  const sum = completed.reduce((total, bar) => total + bar.cents, 0);
  return {
    cents: Math.round(sum / completed.length),
    first: completed[0].month,
    last: completed[completed.length - 1].month,
  };
}

// Lower-cased fragments of the names of costs that are hard to change
// quickly, in English and French.
const BILL_WORDS = [
  "mortgage", "rent", "housing", "insurance", "utilit", "hydro", "electric", "heating", "water bill",
  "internet", "phone", "loan", "debt", "property tax", "condo", "daycare", "childcare", "tuition",
  "hypoth", "loyer", "logement", "assurance", "électricit", "electricit", "chauffage", "téléphone",
  "telephone", "prêt", "pret", "dette", "impôt", "impot", "taxe", "garderie", "scolarit",
];

export type CostGroup = "all" | "bills" | "changeable";

/** A category is a bill when its name holds one of the bill words. */
export function isBill(categoryName: string): boolean {
  const name = categoryName.toLowerCase();
  return BILL_WORDS.some((word) => name.includes(word));
}

export function inCostGroup(row: CategoryCompareRow, group: CostGroup): boolean {
  if (group === "all") return true;
  return isBill(row.category_name) === (group === "bills");
}

/** Ascending comparisons of the category table's sortable columns. */
export const CATEGORY_COMPARE = {
  category: (a: CategoryCompareRow, b: CategoryCompareRow) => a.category_name.localeCompare(b.category_name),
  average: (a: CategoryCompareRow, b: CategoryCompareRow) => a.avg_cents - b.avg_cents,
  // A category without a target sorts as a target of −1, below every target.
  target: (a: CategoryCompareRow, b: CategoryCompareRow) => (a.target_cents ?? -1) - (b.target_cents ?? -1),
  // Without a delta, lowest of all.
  delta: (a: CategoryCompareRow, b: CategoryCompareRow) =>
    (a.delta_pct ?? Number.NEGATIVE_INFINITY) - (b.delta_pct ?? Number.NEGATIVE_INFINITY) || 0,
  status: (a: CategoryCompareRow, b: CategoryCompareRow) => a.status.localeCompare(b.status),
};

/** The insight is worth asking for once at least one category has a target to compare with. */
export function hasComparableTarget(rows: readonly CategoryCompareRow[]): boolean {
  return rows.some((row) => (row.target_cents ?? 0) > 0);
}

/** The year's monthly average: the shown months' total over their count. */
export function yearAverage(bars: readonly MonthBar[]): number {
  if (bars.length === 0) return 0;
  return Math.round(bars.reduce((total, bar) => total + bar.cents, 0) / bars.length);
}

export interface CategoryShare {
  category_id: number;
  category_name: string;
  spent_cents: number;
  /** Of the year's spending, 0 to 1. */
  share: number;
  /** The share in whole percent. */
  percent: number;
}

/** Every category with its share of the year's spending, largest first. */
export function categoryShares(
  categories: readonly { category_id: number; category_name: string; spent_cents: number }[],
  totalSpentCents: number,
): CategoryShare[] {
  return [...categories]
    .sort((a, b) => b.spent_cents - a.spent_cents || a.category_name.localeCompare(b.category_name))
    .map((category) => {
      const share = totalSpentCents > 0 ? category.spent_cents / totalSpentCents : 0;
      return { ...category, share, percent: Math.round(share * 100) };
    });
}
