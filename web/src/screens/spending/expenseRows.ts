// The expense table's pure parts: search, sort orders, and the texts of a
// row's account cell and of a batch delete's outcome.
import type { Column } from "../../components/DataTable";
import type { DeleteOutcome } from "../../queries/expenses";
import type { Expense } from "../../records";

/** Merchants containing the trimmed query, ignoring case; an empty query keeps every row. */
export function searchExpenses(rows: readonly Expense[], query: string): readonly Expense[] {
  const needle = query.trim().toLocaleLowerCase();
  if (needle === "") return rows;
  return rows.filter((row) => row.merchant.toLocaleLowerCase().includes(needle));
}

type Compare = NonNullable<Column<Expense>["sort"]>["compare"];

export const byDate: Compare = (a, b) => a.date.localeCompare(b.date) || a.id - b.id;
export const byAmount: Compare = (a, b) => a.amount_cents - b.amount_cents || a.id - b.id;
export function byMerchant(language: string): Compare {
  const collator = new Intl.Collator(language, { sensitivity: "base" });
  return (a, b) => collator.compare(a.merchant, b.merchant) || a.id - b.id;
}

export type AccountBadge = { label: string; why: string };

/** Why an expense has no account, as the keys of its badge. */
export function unlinkedBadge(source: string): AccountBadge {
  if (source === "recurring") return { label: "expenses.fromRecurring", why: "expenses.fromRecurringWhy" };
  if (source === "import") return { label: "expenses.fromImport", why: "expenses.fromImportWhy" };
  return { label: "expenses.notLinked", why: "expenses.notLinkedWhy" };
}

/** The toast after a batch delete: a success count, or the count that failed. */
export function deleteOutcomeToast(outcome: DeleteOutcome): { kind: "success" | "error"; key: string; count: number } {
  if (outcome.failed.length > 0) return { kind: "error", key: "expenses.deleteFailed", count: outcome.failed.length };
  return { kind: "success", key: "expenses.deletedCount", count: outcome.deleted.length };
}

export const sumCents = (rows: readonly Expense[]) => rows.reduce((total, row) => total + row.amount_cents, 0);
