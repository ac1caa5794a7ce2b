// The recurring screen's one table of both kinds of template, and its totals.
import type { BudgetCategory, RecurringExpenseTemplate, RecurringIncomeTemplate } from "../../records";

export type RecurringRow =
  | { kind: "expense"; key: string; name: string; detail: string; template: RecurringExpenseTemplate }
  | { kind: "income"; key: string; name: string; detail: string; template: RecurringIncomeTemplate };

/** Both kinds in one list, by name (merchant or source) in the language's collation. */
export function recurringRows(
  expenses: readonly RecurringExpenseTemplate[],
  incomes: readonly RecurringIncomeTemplate[],
  categories: readonly BudgetCategory[],
  incomeTypeLabel: (type: string) => string,
  language: string,
): RecurringRow[] {
  const categoryName = new Map(categories.map((category) => [category.id, category.name]));
  const rows: RecurringRow[] = [
    ...expenses.map((template) => ({
      kind: "expense" as const,
      key: `expense-${template.id}`,
      name: template.merchant,
      detail: categoryName.get(template.budget_category_id) ?? "—",
      template,
    })),
    ...incomes.map((template) => ({
      kind: "income" as const,
      key: `income-${template.id}`,
      name: template.source_name,
      detail: incomeTypeLabel(template.income_type),
      template,
    })),
  ];
  const collator = new Intl.Collator(language);
  return rows.sort((a, b) => collator.compare(a.name, b.name) || a.key.localeCompare(b.key));
}

/** The sum and count of the active templates of one kind. */
export function activeTotal(templates: ReadonlyArray<{ amount_cents: number; is_active: boolean }>): { cents: number; count: number } {
  const active = templates.filter((template) => template.is_active);
  return { cents: active.reduce((sum, template) => sum + template.amount_cents, 0), count: active.length };
}
