// A list of review rows in the virtualised table: tick, merchant, date,
// amount and category, each edited in place. A likely duplicate says so
// under its merchant; a row with a proposed category offers to create it.
import { memo, useMemo } from "react";
import { useTranslation } from "react-i18next";
import { AmountInput } from "../../components/AmountInput";
import { DataTable, type Column } from "../../components/DataTable";
import { CONTROL_CLASS } from "../../components/FormField";
import { Money, useMoney } from "../../components/Money";
import { CategorySelect } from "./CategorySelect";
import { ProposedCategory } from "./ProposedCategory";
import type { FieldOverride, ReviewRow } from "./review";

const ROW_HEIGHT = 72;

interface ReviewTableProps {
  caption: string;
  rows: readonly ReviewRow[];
  disabled: boolean;
  onTick: (indices: number[], ticked: boolean) => unknown;
  onEdit: (index: number, change: FieldOverride) => unknown;
  maxHeight?: number;
}

/** Same rows (by identity, in order) and same handlers: nothing to redraw. */
function sameTable(before: ReviewTableProps, after: ReviewTableProps): boolean {
  return (
    before.caption === after.caption &&
    before.disabled === after.disabled &&
    before.onTick === after.onTick &&
    before.onEdit === after.onEdit &&
    before.maxHeight === after.maxHeight &&
    before.rows.length === after.rows.length &&
    before.rows.every((row, at) => row === after.rows[at])
  );
}

export const ReviewTable = memo(function ReviewTable({ caption, rows, disabled, onTick, onEdit, maxHeight = 480 }: ReviewTableProps) {
  const { t } = useTranslation();
  const money = useMoney();
  const selected = useMemo(() => new Set(rows.filter((row) => row.ticked).map((row) => row.index)), [rows]);

  const columns: Column<ReviewRow>[] = [
    {
      id: "merchant",
      header: t("expenses.merchant"),
      width: "minmax(0,2fr)",
      cell: (row) => (
        <span className="flex min-w-0 flex-col gap-0.5 py-1 pr-2">
          <input
            aria-label={t("expenses.merchant")}
            value={row.merchant}
            disabled={disabled}
            onChange={(event) => void onEdit(row.index, { merchant: event.target.value })}
            className={`${CONTROL_CLASS} h-8`}
          />
          {row.duplicate && (
            <span className="truncate text-caption text-caution-ink" title={t("import.possibleDuplicateWarning")}>
              {t("import.possibleDuplicateWarning")}
            </span>
          )}
        </span>
      ),
    },
    {
      id: "date",
      header: t("common.date"),
      width: "10rem",
      cell: (row) => (
        <input
          type="date"
          aria-label={t("common.date")}
          value={row.date}
          disabled={disabled}
          aria-invalid={row.ticked && !/^\d{4}-\d{2}-\d{2}$/.test(row.date) ? true : undefined}
          onChange={(event) => void onEdit(row.index, { date: event.target.value })}
          className={`${CONTROL_CLASS} h-8 px-2`}
        />
      ),
    },
    {
      id: "amount",
      header: <span className="pr-1">{t("common.amount")}</span>,
      width: "9rem",
      align: "end",
      cell: (row) =>
        money.hidden ? (
          <Money cents={row.amount_cents} />
        ) : (
          <AmountInput
            aria-label={t("common.amount")}
            value={row.amount_cents}
            disabled={disabled}
            onValueChange={(cents) => {
              if (cents !== null) void onEdit(row.index, { amount_cents: cents });
            }}
            className="px-1"
          />
        ),
    },
    {
      id: "category",
      header: <span className="pl-2">{t("common.category")}</span>,
      width: "minmax(0,2fr)",
      cell: (row) => (
        <span className="flex min-w-0 flex-col gap-0.5 py-1 pl-2">
          <CategorySelect
            label={t("common.category")}
            value={row.suggested_category_id}
            disabled={disabled}
            invalid={row.ticked && row.suggested_category_id === null}
            onChange={(categoryId) => onEdit(row.index, { suggested_category_id: categoryId })}
            className="h-8 w-full"
          />
          {row.ticked && row.suggested_category_id === null && row.propose_category && (
            <ProposedCategory
              proposal={row.propose_category}
              onCreated={(categoryId) => onEdit(row.index, { suggested_category_id: categoryId })}
            />
          )}
        </span>
      ),
    },
  ];

  return (
    <DataTable
      caption={caption}
      rows={rows}
      rowKey={(row) => row.index}
      columns={columns}
      rowHeight={ROW_HEIGHT}
      maxHeight={maxHeight}
      selection={{
        selected,
        onChange: (next) => {
          const added = rows.filter((row) => !row.ticked && next.has(row.index)).map((row) => row.index);
          const removed = rows.filter((row) => row.ticked && !next.has(row.index)).map((row) => row.index);
          if (added.length > 0) void onTick(added, true);
          if (removed.length > 0) void onTick(removed, false);
        },
        rowLabel: (row) => t("import.select", { merchant: row.merchant }),
        allLabel: t("import.selectAll"),
      }}
    />
  );
}, sameTable);
