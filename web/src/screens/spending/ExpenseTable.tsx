// A month's expenses (all of them on Transactions, one category's inside a
// budget row): merchant search, sort by date, merchant or amount, the amount
// edited in place, rows opened for editing, and several deleted at once.
import { useQuery } from "@tanstack/react-query";
import { Search } from "lucide-react";
import { useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { toast } from "sonner";
import { CardError, CardPlaceholder } from "../../components/Card";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { DataTable, type Column } from "../../components/DataTable";
import { EmptyState } from "../../components/EmptyState";
import { PRIMARY_BUTTON, SECONDARY_BUTTON } from "../../components/FormField";
import { InfoTip } from "../../components/InfoTip";
import { InlineAmountEdit } from "../../components/InlineEdit";
import { Money, useMoney } from "../../components/Money";
import { StatusBadge } from "../../components/StatusBadge";
import { formatIsoDate } from "../../dates";
import { accountQueries } from "../../queries/accounts";
import { expenseQueries, useDeleteExpenses, useUpdateExpense } from "../../queries/expenses";
import type { Expense } from "../../records";
import type { YearMonth } from "../../search";
import { useCategoryLabels } from "./categoryLabels";
import { ExpenseFormPanel } from "./ExpenseFormPanel";
import { byAmount, byDate, byMerchant, deleteOutcomeToast, searchExpenses, sumCents, unlinkedBadge } from "./expenseRows";

export interface ExpenseTableProps {
  period: YearMonth;
  /** Only this category's expenses (a budget row); the category column is then left out. */
  categoryId?: number;
  caption: string;
  onAdd: () => void;
}

export function ExpenseTable({ period, categoryId, caption, onAdd }: ExpenseTableProps) {
  const { t } = useTranslation();
  const expenses = useQuery(expenseQueries.month(period));
  const [query, setQuery] = useState("");
  const rows = useMemo(
    () => (categoryId === undefined ? (expenses.data ?? []) : (expenses.data ?? []).filter((row) => row.budget_category_id === categoryId)),
    [expenses.data, categoryId],
  );

  if (expenses.isPending) return <CardPlaceholder lines={4} />;
  if (expenses.isError) return <CardError onRetry={() => expenses.refetch()} />;
  if (rows.length === 0) {
    return (
      <EmptyState
        title={t("expenses.noExpensesThisMonth")}
        body={t("expenses.noExpensesHint")}
        action={
          <button type="button" onClick={onAdd} className={PRIMARY_BUTTON}>
            {t("budget.addExpense")}
          </button>
        }
      />
    );
  }
  return <ExpenseRows rows={rows} period={period} caption={caption} showCategory={categoryId === undefined} query={query} onQuery={setQuery} />;
}

interface ExpenseRowsProps {
  rows: readonly Expense[];
  period: YearMonth;
  caption: string;
  showCategory: boolean;
  query: string;
  onQuery: (query: string) => void;
}

function ExpenseRows({ rows, period, caption, showCategory, query, onQuery }: ExpenseRowsProps) {
  const { t, i18n } = useTranslation();
  const money = useMoney();
  const categories = useCategoryLabels(period);
  const accounts = useQuery(accountQueries.accounts());
  const [selected, setSelected] = useState<Set<number>>(new Set());
  const [editing, setEditing] = useState<Expense | null>(null);
  const [confirming, setConfirming] = useState(false);

  const shown = useMemo(() => searchExpenses(rows, query), [rows, query]);
  const accountName = useMemo(() => new Map((accounts.data ?? []).map((account) => [account.id, account.name])), [accounts.data]);

  const updateAmount = useUpdateExpense({ onError: () => toast.error(t("expenses.expenseUpdateFailed")) });
  const remove = useDeleteExpenses({
    onSuccess: (outcome) => {
      const message = deleteOutcomeToast(outcome);
      const text = t(message.key, { count: message.count });
      if (message.kind === "success") toast.success(text);
      else toast.error(text);
      setSelected(new Set(outcome.failed));
      setConfirming(false);
    },
  });

  const columns = useMemo<Column<Expense>[]>(() => {
    const list: Column<Expense>[] = [
      {
        id: "date",
        header: t("common.date"),
        width: "6.5rem",
        cell: (row) => formatIsoDate(row.date, i18n.language, "monthDay"),
        sort: { compare: byDate, first: "desc" },
      },
      {
        id: "merchant",
        header: t("expenses.merchant"),
        // Merchant and category share the room: at 1,280 px a category name
        // with its "Archived" badge fits whole.
        width: "minmax(0,3fr)",
        cell: (row) => (
          <button type="button" onClick={() => setEditing(row)} aria-label={t("expenses.openExpense", { merchant: row.merchant })} className="block max-w-full truncate rounded px-1 text-left hover:underline">
            {row.merchant}
          </button>
        ),
        sort: { compare: byMerchant(i18n.language), first: "asc" },
      },
    ];
    if (showCategory) {
      list.push({
        id: "category",
        header: t("expenses.categoryOrSource"),
        width: "minmax(0,3fr)",
        cell: (row) => {
          const label = categories.labelOf(row.budget_category_id);
          if (label === undefined) return t("expenses.uncategorized");
          return (
            <span className="flex min-w-0 items-center gap-1">
              <span className="truncate">{label.name}</span>
              {label.archived && <StatusBadge tone="neutral">{t("budget.archivedCategory")}</StatusBadge>}
            </span>
          );
        },
      });
    }
    list.push(
      {
        id: "account",
        header: t("expenses.account"),
        width: "minmax(0,2fr)",
        cell: (row) => {
          const name = row.account_id === null ? undefined : accountName.get(row.account_id);
          if (name !== undefined) return name;
          const badge = unlinkedBadge(row.source);
          return (
            <span className="inline-flex items-center gap-1">
              <span aria-hidden>—</span>
              <StatusBadge tone="neutral">{t(badge.label)}</StatusBadge>
              <InfoTip label={t(badge.label)}>{t(badge.why)}</InfoTip>
            </span>
          );
        },
      },
      {
        id: "amount",
        header: t("common.amount"),
        align: "end",
        width: "9rem",
        cell: (row) => (
          <InlineAmountEdit
            cents={row.amount_cents}
            label={`${t("common.amount")}: ${row.merchant}`}
            display={<Money cents={row.amount_cents} />}
            onSave={(amount_cents) => {
              // An expense filed under an archived category cannot be saved
              // until it moves: the panel asks for a live category, keeping
              // the amount just typed.
              if (!categories.isSavable(row.budget_category_id)) {
                setEditing({ ...row, amount_cents });
                return;
              }
              updateAmount.mutate({
                id: row.id,
                merchant: row.merchant,
                amount_cents,
                budget_category_id: row.budget_category_id,
                date: row.date,
                account_id: row.account_id,
              });
            }}
          />
        ),
        sort: { compare: byAmount, first: "desc" },
      },
    );
    return list;
  }, [t, i18n.language, showCategory, categories, accountName, updateAmount]);

  const selectedRows = shown.filter((row) => selected.has(row.id));
  const selectedTotal = sumCents(selectedRows);

  return (
    <div className="flex flex-col gap-3">
      <div className="flex flex-wrap items-center gap-3">
        <label className="flex min-h-target w-full max-w-xs items-center gap-2 rounded-md border border-line-strong bg-bg px-2 focus-within:outline-2 focus-within:outline-focus-ring">
          <Search aria-hidden className="size-4 text-ink-faint" />
          <input
            type="search"
            aria-label={t("expenses.searchMerchants")}
            placeholder={t("expenses.searchMerchants")}
            value={query}
            onChange={(event) => {
              onQuery(event.target.value);
              setSelected(new Set());
            }}
            className="min-w-0 flex-1 bg-transparent text-body outline-none"
          />
        </label>
        {query.trim() !== "" && (
          <span role="status" className="text-caption text-ink-dim">
            {t("expenses.rowCount", { count: shown.length })}
          </span>
        )}
      </div>
      {selectedRows.length > 0 && (
        <div role="region" aria-label={t("expenses.selectedCount", { count: selectedRows.length })} className="flex flex-wrap items-center gap-3 rounded-md bg-brand-soft px-3 py-2 text-label">
          <span>{t("expenses.selectedCount", { count: selectedRows.length })}</span>
          <Money cents={selectedTotal} />
          <button type="button" onClick={() => setSelected(new Set())} className={SECONDARY_BUTTON}>
            {t("common.clearSelection")}
          </button>
          <button type="button" onClick={() => setConfirming(true)} disabled={remove.isPending} className="ml-auto min-h-target rounded-md bg-over px-3 text-label text-over-on disabled:opacity-50">
            {t("expenses.deleteExpense_action")}
          </button>
        </div>
      )}
      {shown.length === 0 ? (
        <EmptyState
          title={t("expenses.noMatchTitle", { query: query.trim() })}
          body={t("expenses.searchScopeHint")}
          action={
            <button type="button" onClick={() => onQuery("")} className={SECONDARY_BUTTON}>
              {t("expenses.clearFilters")}
            </button>
          }
        />
      ) : (
        <DataTable
          caption={caption}
          rows={shown}
          rowKey={(row) => row.id}
          columns={columns}
          defaultSort={{ columnId: "date", direction: "desc" }}
          onOpen={setEditing}
          selection={{
            selected,
            onChange: setSelected,
            rowLabel: (row) => t("expenses.selectRow", { merchant: row.merchant }),
            allLabel: t("expenses.selectAllRows"),
          }}
          footer={
            <>
              <span>{t("expenses.rowCount", { count: shown.length })}</span>
              <span className="inline-flex items-center gap-2">
                {t("common.total")} <Money cents={sumCents(shown)} className="text-ink" />
              </span>
            </>
          }
        />
      )}
      <ExpenseFormPanel open={editing !== null} onClose={() => setEditing(null)} period={period} expense={editing ?? undefined} />
      <ConfirmDialog
        open={confirming}
        onOpenChange={setConfirming}
        title={t("expenses.deleteExpense")}
        description={t("expenses.deleteSelectedExplain", { count: selectedRows.length, amount: money.text(selectedTotal) })}
        confirmLabel={t("expenses.deleteExpense_action")}
        busy={remove.isPending}
        onConfirm={() => remove.mutate(selectedRows.map((row) => row.id))}
      />
    </div>
  );
}
