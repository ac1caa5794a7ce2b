// The category of an entry in a form: every category under its group, in the
// groups' order, with an empty first choice while none is picked. The value is
// the category's id as text ("" for none), as selects keep it; the form
// registers it and says that one is required.
import { useQuery } from "@tanstack/react-query";
import { forwardRef, type SelectHTMLAttributes } from "react";
import { useTranslation } from "react-i18next";
import { budgetQueries } from "../queries/budget";
import type { BudgetCategory, BudgetGroup } from "../records";
import { CONTROL_CLASS } from "./FormField";

export interface CategoryOptionGroup {
  group: BudgetGroup;
  categories: BudgetCategory[];
}

/** Categories under their groups, in the groups' order; groups without categories are left out. */
export function categoryOptions(groups: readonly BudgetGroup[], categories: readonly BudgetCategory[]): CategoryOptionGroup[] {
  return groups
    .map((group) => ({
      group,
      categories: categories.filter((category) => category.group_id === group.id).sort((a, b) => a.sort_order - b.sort_order),
    }))
    .filter((option) => option.categories.length > 0);
}

/** The categories as a select's options, each group an optgroup, in the order `categoryOptions` gives. */
export function CategoryOptions() {
  const groups = useQuery(budgetQueries.groups());
  const categories = useQuery(budgetQueries.allCategories());
  return categoryOptions(groups.data ?? [], categories.data ?? []).map(({ group, categories: inGroup }) => (
    <optgroup key={group.id} label={group.name}>
      {inGroup.map((category) => (
        <option key={category.id} value={category.id}>
          {category.name}
        </option>
      ))}
    </optgroup>
  ));
}

export const CategorySelect = forwardRef<HTMLSelectElement, SelectHTMLAttributes<HTMLSelectElement>>(function CategorySelect(props, ref) {
  const { t } = useTranslation();
  return (
    <select ref={ref} className={CONTROL_CLASS} {...props}>
      <option value="">{t("expenses.selectCategory")}</option>
      <CategoryOptions />
    </select>
  );
});
