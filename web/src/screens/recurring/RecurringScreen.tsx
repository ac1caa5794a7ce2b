// Recurring expenses and income ("/spending/recurring"): the two monthly
// totals of active templates, and one table of both kinds with a switch that
// pauses or resumes each.
import { useQuery } from "@tanstack/react-query";
import { Plus, Trash2 } from "lucide-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { toast } from "sonner";
import { Card, CardError, CardPlaceholder } from "../../components/Card";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { EmptyState } from "../../components/EmptyState";
import { PRIMARY_BUTTON } from "../../components/FormField";
import { Money, useMoney } from "../../components/Money";
import { SurfaceHeading } from "../../components/SurfaceHeading";
import { budgetQueries } from "../../queries/budget";
import { incomeQueries, useDeleteRecurringIncome, useUpdateRecurringIncome } from "../../queries/income";
import { recurringQueries, useDeleteRecurringExpense, useUpdateRecurringExpense } from "../../queries/recurring";
import { INCOME_TYPES, labelKeyOf } from "../choices";
import { RecurringPanel, type PanelTarget } from "./RecurringPanel";
import { activeTotal, recurringRows, type RecurringRow } from "./recurringRows";

const CELL = "px-3 py-2 align-middle";

export function RecurringScreen() {
  const { t, i18n } = useTranslation();
  const expenses = useQuery(recurringQueries.templates());
  const incomes = useQuery(incomeQueries.recurringTemplates());
  const categories = useQuery(budgetQueries.allCategories());
  const [panel, setPanel] = useState<PanelTarget>(null);
  const [deleting, setDeleting] = useState<RecurringRow | null>(null);

  const committed = activeTotal(expenses.data ?? []);
  const expected = activeTotal(incomes.data ?? []);
  const rows = recurringRows(
    expenses.data ?? [],
    incomes.data ?? [],
    categories.data ?? [],
    (type) => t(labelKeyOf(INCOME_TYPES, type) ?? type),
    i18n.language,
  );
  const addButton = (labelKey: string) => (
    <button type="button" onClick={() => setPanel("new")} className={PRIMARY_BUTTON}>
      <Plus aria-hidden className="size-4" />
      {t(labelKey)}
    </button>
  );

  return (
    <div className="space-y-section-gap">
      <div className="flex flex-wrap items-start justify-between gap-3">
        <div className="space-y-1">
          <SurfaceHeading>{t("recurring.title")}</SurfaceHeading>
          <p className="text-body text-ink-dim">{t("recurring.subtitle")}</p>
        </div>
        {addButton("recurring.addTemplate")}
      </div>

      <div className="grid gap-grid-gap md:grid-cols-2">
        <Card title={t("recurring.committedLabel")}>
          <Total query={expenses} cents={committed.cents} caption={t("recurring.activeTemplateCount", { count: committed.count })} />
        </Card>
        <Card title={t("recurring.expectedLabel")}>
          <Total query={incomes} cents={expected.cents} caption={t("recurring.activeIncomeTemplateCount", { count: expected.count })} />
        </Card>
      </div>

      <div role="note" className="rounded-xl border border-line bg-brand-soft p-card-pad text-brand-ink">
        <p className="text-label">{t("recurring.autoApplyTitle")}</p>
        <p className="text-caption">{t("recurring.autoApplyDescription")}</p>
      </div>

      <Card>
        {expenses.isPending || incomes.isPending ? (
          <CardPlaceholder lines={4} />
        ) : expenses.isError || incomes.isError ? (
          <CardError onRetry={() => Promise.all([expenses.refetch(), incomes.refetch()])} />
        ) : rows.length === 0 ? (
          <EmptyState title={t("recurring.emptyTitle")} body={t("recurring.emptyDescription")} action={addButton("recurring.addBill")} />
        ) : (
          <RecurringTable rows={rows} onOpen={setPanel} onDelete={setDeleting} />
        )}
      </Card>

      <RecurringPanel target={panel} onClose={() => setPanel(null)} />
      <DeleteTemplateDialog row={deleting} onClose={() => setDeleting(null)} />
    </div>
  );
}

function Total({ query, cents, caption }: { query: { isPending: boolean; isError: boolean; refetch: () => unknown }; cents: number; caption: string }) {
  if (query.isPending) return <CardPlaceholder />;
  if (query.isError) return <CardError onRetry={query.refetch} />;
  return (
    <div>
      <p className="text-stat">
        <Money cents={cents} />
      </p>
      <p className="text-caption text-ink-dim">{caption}</p>
    </div>
  );
}

function RecurringTable({ rows, onOpen, onDelete }: { rows: RecurringRow[]; onOpen: (row: RecurringRow) => void; onDelete: (row: RecurringRow) => void }) {
  const { t } = useTranslation();
  const failed = { onError: () => toast.error(t("toast.saveFailed")) };
  const toggleExpense = useUpdateRecurringExpense(failed);
  const toggleIncome = useUpdateRecurringIncome(failed);
  const toggle = (row: RecurringRow) => {
    if (row.kind === "expense") {
      const { id, merchant, amount_cents, budget_category_id, day_of_month, is_active } = row.template;
      toggleExpense.mutate({ id, merchant, amount_cents, budget_category_id, day_of_month, is_active: !is_active });
    } else {
      const { id, source_id, amount_cents, day_of_month, account_id, is_active } = row.template;
      toggleIncome.mutate({ id, source_id, amount_cents, day_of_month, account_id, is_active: !is_active });
    }
  };
  const busy = toggleExpense.isPending || toggleIncome.isPending;
  return (
    <table className="w-full border-collapse text-body">
      <caption className="sr-only">{t("recurring.tableCaption")}</caption>
      <thead>
        <tr className="border-b border-line text-left text-column-head text-ink-dim">
          <th scope="col" className={CELL}>{t("recurring.typeColumn")}</th>
          <th scope="col" className={CELL}>{t("recurring.nameColumn")}</th>
          <th scope="col" className={CELL}>{t("recurring.categoryColumn")}</th>
          <th scope="col" className={CELL}>{t("recurring.dayColumn")}</th>
          <th scope="col" className={`${CELL} text-right`}>{t("common.amount")}</th>
          <th scope="col" className={CELL}>{t("recurring.activeColumn")}</th>
          <th scope="col" className={CELL}>
            <span className="sr-only">{t("common.delete")}</span>
          </th>
        </tr>
      </thead>
      <tbody>
        {rows.map((row) => (
          <tr key={row.key} className="border-b border-line last:border-b-0">
            <td className={CELL}>{t(row.kind === "expense" ? "recurring.typeExpense" : "recurring.typeIncome")}</td>
            <td className={CELL}>
              <button type="button" aria-label={t("recurring.openTemplate", { name: row.name })} onClick={() => onOpen(row)} className="rounded text-left hover:underline">
                {row.name}
              </button>
            </td>
            <td className={CELL}>{row.detail}</td>
            <td className={CELL}>{t("recurring.dayLabel", { day: row.template.day_of_month })}</td>
            <td className={`${CELL} text-right tabular-nums`}>
              <Money cents={row.template.amount_cents} />
            </td>
            <td className={CELL}>
              <button
                type="button"
                role="switch"
                aria-checked={row.template.is_active}
                aria-label={t(row.template.is_active ? "recurring.deactivate" : "recurring.activate", { name: row.name })}
                disabled={busy}
                onClick={() => toggle(row)}
                className={`relative h-5 w-9 rounded-full transition-colors ${row.template.is_active ? "bg-brand" : "bg-line-strong"} disabled:opacity-60`}
              >
                <span aria-hidden className={`absolute top-0.5 size-4 rounded-full bg-white transition-all ${row.template.is_active ? "left-[18px]" : "left-0.5"}`} />
              </button>
            </td>
            <td className={CELL}>
              <button type="button" aria-label={t("recurring.deleteTemplate", { name: row.name })} onClick={() => onDelete(row)} className="rounded p-1 text-ink-dim hover:bg-hover hover:text-over-ink">
                <Trash2 aria-hidden className="size-4" />
              </button>
            </td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}

function DeleteTemplateDialog({ row, onClose }: { row: RecurringRow | null; onClose: () => void }) {
  const { t } = useTranslation();
  const money = useMoney();
  const outcome = {
    onSuccess: () => {
      toast.success(t("toast.deleteSuccess"));
      onClose();
    },
    onError: () => {
      toast.error(t("toast.deleteFailed"));
      onClose();
    },
  };
  const removeExpense = useDeleteRecurringExpense(outcome);
  const removeIncome = useDeleteRecurringIncome(outcome);
  const description =
    row === null
      ? ""
      : row.kind === "expense"
        ? t("recurring.deleteTemplateExplain", { name: row.name })
        : t("recurring.deleteIncomeExplain", { amount: money.text(row.template.amount_cents), source: row.name });
  return (
    <ConfirmDialog
      open={row !== null}
      onOpenChange={(open) => !open && onClose()}
      title={row ? t("recurring.deleteTemplate", { name: row.name }) : ""}
      description={description}
      confirmLabel={t("common.delete")}
      busy={removeExpense.isPending || removeIncome.isPending}
      onConfirm={() => row && (row.kind === "expense" ? removeExpense.mutate(row.template.id) : removeIncome.mutate(row.template.id))}
    />
  );
}
