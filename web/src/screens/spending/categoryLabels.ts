// The name an expense's category goes by. An archived category is no longer
// among the live categories, but its expenses stay on record: the month's
// budget status still lists it (with `is_deleted`) while it has expenses in
// that month, so its name comes from there, marked archived. Such an expense
// can only be saved once it is moved to a live category.
import { useQuery } from "@tanstack/react-query";
import { useMemo } from "react";
import { budgetQueries } from "../../queries/budget";
import type { BudgetCategory, BudgetCategoryStatus } from "../../records";
import type { YearMonth } from "../../search";

export interface CategoryLabel {
  name: string;
  archived: boolean;
}

/** Live categories by id, then the month's archived ones that live ones do not shadow. */
export function categoryLabels(live: readonly BudgetCategory[], status: readonly BudgetCategoryStatus[]): Map<number, CategoryLabel> {
  const labels = new Map<number, CategoryLabel>(live.map((category) => [category.id, { name: category.name, archived: false }]));
  for (const row of status) {
    if (row.is_deleted && !labels.has(row.id)) labels.set(row.id, { name: row.name, archived: true });
  }
  return labels;
}

export interface CategoryLabels {
  /** The category's name and whether it is archived; undefined when neither read knows it. */
  labelOf: (categoryId: number) => CategoryLabel | undefined;
  /**
   * Whether an expense in this category can be saved as it stands: false only
   * once the live categories are known and it is not among them.
   */
  isSavable: (categoryId: number) => boolean;
  /** Both reads have answered (or failed), so `labelOf` and `isSavable` are final. */
  settled: boolean;
}

/** The category names of a month's expenses, archived ones included. */
export function useCategoryLabels(period: YearMonth): CategoryLabels {
  const categories = useQuery(budgetQueries.allCategories());
  const status = useQuery(budgetQueries.status(period));
  const labels = useMemo(() => categoryLabels(categories.data ?? [], status.data ?? []), [categories.data, status.data]);
  const liveKnown = categories.data !== undefined;
  return useMemo(
    () => ({
      labelOf: (categoryId: number) => labels.get(categoryId),
      isSavable: (categoryId: number) => !liveKnown || labels.get(categoryId)?.archived === false,
      settled: !categories.isPending && !status.isPending,
    }),
    [labels, liveKnown, categories.isPending, status.isPending],
  );
}

/** The month an expense's date ("YYYY-MM-DD") falls in. */
export function monthOfDate(date: string): YearMonth {
  return { year: Number(date.slice(0, 4)), month: Number(date.slice(5, 7)) };
}
