// A group's category rows: status dot, name and target edited in place, spent
// against target, the status badge, archive, and reordering by dragging the
// handle or with Alt+Up / Alt+Down on it. The new order shows at once; if the
// core refuses it the previous order comes back.
import { ChevronDown, ChevronRight, GripVertical, Trash2 } from "lucide-react";
import { useRef, useState, type KeyboardEvent, type PointerEvent, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { toast } from "sonner";
import { categoryStatus, STATUS_TONE } from "../../components/categoryStatus";
import { InlineAmountEdit, InlineTextEdit } from "../../components/InlineEdit";
import { Money, useMoney } from "../../components/Money";
import { StatusBadge } from "../../components/StatusBadge";
import { useReorderBudgetCategories, useUpdateBudgetCategory } from "../../queries/budget";
import type { BudgetCategoryStatus } from "../../records";
import type { YearMonth } from "../../search";
import { ExpenseFormPanel } from "../spending/ExpenseFormPanel";
import { ExpenseTable } from "../spending/ExpenseTable";
import { statusBadgeKey } from "./categoryText";
import { dropIndex, moveItem } from "./reorder";

const DOT: Record<string, string> = { over: "bg-over", met: "bg-caution", under: "bg-good", "no-target": "bg-ink-faint" };

interface CategoryRowsProps {
  month: YearMonth;
  groupId: number;
  live: BudgetCategoryStatus[];
  archived: BudgetCategoryStatus[];
  onArchive: (category: BudgetCategoryStatus) => void;
}

export function CategoryRows({ month, groupId, live, archived, onArchive }: CategoryRowsProps) {
  const { t } = useTranslation();
  // The order shown while a new one is being saved (null: the read's order).
  const [pending, setPending] = useState<BudgetCategoryStatus[] | null>(null);
  const [dragging, setDragging] = useState<number | null>(null);
  const list = useRef<HTMLUListElement>(null);
  const [expanded, setExpanded] = useState<ReadonlySet<number>>(new Set());
  const [addingFor, setAddingFor] = useState<number | null>(null);
  const toggleExpanded = (id: number) => {
    const next = new Set(expanded);
    if (!next.delete(id)) next.add(id);
    setExpanded(next);
  };
  const expenses = (row: BudgetCategoryStatus) =>
    expanded.has(row.id) && (
      <div className="mt-2 ml-8">
        <ExpenseTable period={month} categoryId={row.id} caption={row.name} onAdd={() => setAddingFor(row.id)} />
      </div>
    );
  const reorder = useReorderBudgetCategories({
    onSuccess: () => setPending(null),
    onError: () => {
      setPending(null);
      toast.error(t("budget.reorderFailed"));
    },
  });
  const money = useMoney();
  // One rename and one retarget hook for the group, not two per row: a month
  // of a large budget draws over a hundred rows.
  const rename = useUpdateBudgetCategory({ onError: () => toast.error(t("budget.categoryRenameFailed")) });
  const retarget = useUpdateBudgetCategory({
    onSuccess: (category) => toast.success(t("budget.targetUpdated", { amount: money.text(category.target_cents) })),
    onError: () => toast.error(t("budget.targetUpdateFailed")),
  });
  const edits: RowEdits = {
    rename: (id, name) => rename.mutate({ id, name }),
    retarget: (id, target_cents) => retarget.mutate({ id, target_cents }),
  };
  const rows = pending ?? live;
  const canReorder = live.length >= 2;

  const commit = (next: BudgetCategoryStatus[]) => {
    if (next.every((row, index) => row.id === rows[index].id)) return;
    setPending(next);
    reorder.mutate({ group_id: groupId, category_ids: next.map((row) => row.id) });
  };

  const rowBoxes = () =>
    Array.from(list.current?.querySelectorAll<HTMLElement>(":scope > li[data-live]") ?? [], (element) => {
      const box = element.getBoundingClientRect();
      return { top: box.top, height: box.height };
    });

  const onPointerDown = (index: number) => (event: PointerEvent) => {
    event.currentTarget.setPointerCapture?.(event.pointerId);
    setDragging(index);
  };
  const onPointerUp = (event: PointerEvent) => {
    if (dragging === null) return;
    const to = dropIndex(event.clientY, rowBoxes());
    setDragging(null);
    commit(moveItem(rows, dragging, to));
  };
  const onHandleKey = (index: number) => (event: KeyboardEvent<HTMLButtonElement>) => {
    if (!event.altKey || (event.key !== "ArrowUp" && event.key !== "ArrowDown")) return;
    event.preventDefault();
    const to = event.key === "ArrowUp" ? index - 1 : index + 1;
    if (to < 0 || to >= rows.length) return;
    commit(moveItem(rows, index, to));
    const handle = event.currentTarget;
    requestAnimationFrame(() => list.current?.querySelectorAll<HTMLElement>("[data-reorder-handle]")[to]?.focus() ?? handle.focus());
  };

  return (
    <>
    <ul ref={list} className="divide-y divide-line" onPointerUp={onPointerUp} onPointerCancel={() => setDragging(null)}>
      {rows.map((row, index) => (
        <li key={row.id} data-live className={`py-2 ${dragging === index ? "opacity-60" : ""}`}>
          <CategoryRow
            row={row}
            handle={
              canReorder ? (
                <button
                  type="button"
                  data-reorder-handle
                  aria-label={row.name}
                  aria-keyshortcuts="Alt+ArrowUp Alt+ArrowDown"
                  disabled={reorder.isPending}
                  onPointerDown={onPointerDown(index)}
                  onKeyDown={onHandleKey(index)}
                  className="cursor-grab touch-none rounded p-1 text-ink-faint hover:bg-hover"
                >
                  <GripVertical aria-hidden className="size-4" />
                </button>
              ) : (
                <span className="w-6" />
              )
            }
            edits={edits}
            expanded={expanded.has(row.id)}
            onToggle={() => toggleExpanded(row.id)}
            onArchive={() => onArchive(row)}
          />
          {expenses(row)}
        </li>
      ))}
      {archived.map((row) => (
        <li key={row.id} className="py-2">
          <CategoryRow row={row} handle={<span className="w-6" />} edits={edits} expanded={expanded.has(row.id)} onToggle={() => toggleExpanded(row.id)} />
          {expenses(row)}
        </li>
      ))}
    </ul>
    <ExpenseFormPanel open={addingFor !== null} onClose={() => setAddingFor(null)} period={month} presetCategoryId={addingFor ?? undefined} />
    </>
  );
}

interface RowEdits {
  rename: (id: number, name: string) => void;
  retarget: (id: number, targetCents: number) => void;
}

interface CategoryRowProps {
  row: BudgetCategoryStatus;
  handle: ReactNode;
  edits: RowEdits;
  expanded: boolean;
  onToggle: () => void;
  onArchive?: () => void;
}

function CategoryRow({ row, handle, edits, expanded, onToggle, onArchive }: CategoryRowProps) {
  const { t } = useTranslation();
  const money = useMoney();
  const status = categoryStatus(row.target_cents, row.spent_cents);
  const archived = row.is_deleted;
  const left = Math.abs(row.target_cents - row.spent_cents);
  return (
    <div className="grid grid-cols-[auto_auto_auto_minmax(0,1fr)_auto_auto_auto] items-center gap-2">
      {handle}
      <button
        type="button"
        aria-expanded={expanded}
        aria-label={t(expanded ? "budget.collapseCategory" : "budget.expandCategory", { name: row.name })}
        onClick={onToggle}
        className="rounded p-1 text-ink-dim hover:bg-hover"
      >
        {expanded ? <ChevronDown aria-hidden className="size-4" /> : <ChevronRight aria-hidden className="size-4" />}
      </button>
      <span aria-hidden className={`size-2 rounded-full ${DOT[status]}`} />
      <span className="flex min-w-0 items-center gap-2 text-body">
        {archived ? (
          <span className="truncate text-ink-dim">{row.name}</span>
        ) : (
          <InlineTextEdit value={row.name} label={`${t("budget.categoryName")}: ${row.name}`} onSave={(name) => edits.rename(row.id, name)} />
        )}
        {archived && <StatusBadge tone="neutral">{t("budget.archivedCategory")}</StatusBadge>}
      </span>
      <span className="text-body tabular-nums">
        <Money cents={row.spent_cents} />
        {t("budget.ofSeparator")}
        {archived ? (
          <Money cents={row.target_cents} />
        ) : (
          <InlineAmountEdit
            cents={row.target_cents}
            label={`${t("budget.monthlyTarget")}: ${row.name}`}
            display={<Money cents={row.target_cents} />}
            onSave={(targetCents) => edits.retarget(row.id, targetCents)}
          />
        )}
      </span>
      <StatusBadge tone={STATUS_TONE[status]}>{t(statusBadgeKey(status), { amount: money.text(left) })}</StatusBadge>
      {onArchive && !archived ? (
        <button type="button" aria-label={`${t("budget.deleteCategory")}: ${row.name}`} onClick={onArchive} className="rounded p-1 text-ink-dim hover:bg-hover hover:text-over-ink">
          <Trash2 aria-hidden className="size-4" />
        </button>
      ) : (
        <span className="w-6" />
      )}
    </div>
  );
}
