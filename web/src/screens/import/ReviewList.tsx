// The rows of one part of the review in a single virtualised scroll area.
// The part is a list of blocks (the merchant groups that need a look, or the
// one block of sorted rows); every block's heading, column headers and rows
// are items of one virtualiser, so only what is in view is in the page however
// many groups a statement has. Each block is still its own table for screen
// readers ("2 × Uber — categorize once", its row count), and a block with rows
// in view keeps its column headers in the page.
//
// A row is redrawn only when its own row changed, and a block's header only
// when its count or ticks did: an edit repaints one row and its header.
// Up and Down move between rows across blocks (scrolling rows not yet drawn
// into view), Space ticks the focused row.
import { defaultRangeExtractor, useVirtualizer, type Range } from "@tanstack/react-virtual";
import { memo, useCallback, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { useTranslation } from "react-i18next";
import { AmountInput } from "../../components/AmountInput";
import { CONTROL_CLASS, SECONDARY_BUTTON } from "../../components/FormField";
import { Money, useMoney } from "../../components/Money";
import { DateInput } from "../../components/DateInput";
import { CategorySelect } from "./CategorySelect";
import { ProposedCategory } from "./ProposedCategory";
import { isCompleteDate, setCategory, type FieldOverride, type MerchantGroup, type Review, type ReviewRow } from "./review";

/** The sorted rows, or a merchant group that needs a look. */
export type ReviewBlock = { kind: "sorted"; key: string; rows: readonly ReviewRow[] } | ({ kind: "merchant" } & MerchantGroup);

interface ReviewListProps {
  blocks: readonly ReviewBlock[];
  disabled: boolean;
  onTick: (indices: number[], ticked: boolean) => unknown;
  onEdit: (index: number, change: FieldOverride) => unknown;
  onChange: (change: (review: Review) => Review) => unknown;
  /** The scroll area's height limit, in pixels. */
  maxHeight: number;
}

const ROW_HEIGHT = 72;
const COLUMN_HEAD_HEIGHT = 40;
const GROUP_HEADING_HEIGHT = 48;
const BLOCK_GAP = 16;
// The date and the amount take what their text needs, fixed; the merchant and
// the category, whose texts are long, share the rest (cut with "…").
const GRID_STYLE = { gridTemplateColumns: "2.75rem minmax(0,1fr) 7.5rem 7.5rem minmax(0,1fr)" };

type Item = { kind: "head"; block: number } | { kind: "row"; block: number; row: ReviewRow; position: number };

function itemsOf(blocks: readonly ReviewBlock[]): { items: Item[]; headOf: number[] } {
  const items: Item[] = [];
  const headOf: number[] = [];
  blocks.forEach((block, at) => {
    const head = items.length;
    items.push({ kind: "head", block: at });
    headOf.push(head);
    block.rows.forEach((row, position) => {
      items.push({ kind: "row", block: at, row, position });
      headOf.push(head);
    });
  });
  return { items, headOf };
}

/** A merchant group of several rows has a heading with one category for all of them. */
const hasHeading = (block: ReviewBlock) => block.kind === "merchant" && block.rows.length > 1;

const headHeight = (block: ReviewBlock, first: boolean) =>
  (first ? 0 : BLOCK_GAP) + (hasHeading(block) ? GROUP_HEADING_HEIGHT : 0) + COLUMN_HEAD_HEIGHT;

export function ReviewList({ blocks, disabled, onTick, onEdit, onChange, maxHeight }: ReviewListProps) {
  const { t } = useTranslation();
  const scroller = useRef<HTMLDivElement>(null);
  // Each group's picked category, kept here: a heading scrolled out of view and back still shows it.
  const [picks, setPicks] = useState<ReadonlyMap<string, number>>(new Map());
  const pick = useCallback((key: string, categoryId: number) => setPicks((current) => new Map(current).set(key, categoryId)), []);
  const { items, headOf } = useMemo(() => itemsOf(blocks), [blocks]);
  const rowItems = useMemo(() => new Map(items.flatMap((item, at) => (item.kind === "row" ? [[item.row.index, at] as const] : []))), [items]);
  const getItemKey = useCallback(
    (at: number) => {
      const item = items[at];
      return item.kind === "head" ? `head:${blocks[item.block].key}` : `row:${item.row.index}`;
    },
    [items, blocks],
  );
  // A block with rows in view keeps its header drawn, so its table always has its column headers.
  const rangeExtractor = useCallback(
    (range: Range) => {
      const shown = defaultRangeExtractor(range);
      return [...new Set([...shown.map((at) => headOf[at]), ...shown])].sort((a, b) => a - b);
    },
    [headOf],
  );
  // The virtualiser hands back functions React's compiler cannot memoise; it is read only here.
  // eslint-disable-next-line react-hooks/incompatible-library
  const virtualizer = useVirtualizer({
    count: items.length,
    getScrollElement: () => scroller.current,
    estimateSize: (at) => {
      const item = items[at];
      return item.kind === "head" ? headHeight(blocks[item.block], at === 0) : ROW_HEIGHT;
    },
    getItemKey,
    rangeExtractor,
    overscan: 4,
  });

  const focusRow = (itemAt: number) => {
    const item = items[itemAt];
    if (item?.kind !== "row") return;
    virtualizer.scrollToIndex(itemAt);
    requestAnimationFrame(() => scroller.current?.querySelector<HTMLElement>(`[data-row-index="${item.row.index}"]`)?.focus());
  };

  // One handler for every row, so rows need no per-row callbacks.
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const target = event.target as HTMLElement;
    const at = rowItems.get(Number(target.dataset.rowIndex));
    if (at === undefined || !target.hasAttribute("data-row-index")) return;
    const item = items[at];
    if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      const step = event.key === "ArrowDown" ? 1 : -1;
      let next = at + step;
      while (items[next]?.kind === "head") next += step;
      focusRow(next);
    } else if (event.key === " " && item.kind === "row") {
      event.preventDefault();
      void onTick([item.row.index], !item.row.ticked);
    }
  };

  // The drawn items, in runs of one block each: a run is drawn inside its block's table.
  const runs: { block: number; items: { item: Item; start: number; size: number }[] }[] = [];
  for (const virtual of virtualizer.getVirtualItems()) {
    const item = items[virtual.index];
    if (runs.at(-1)?.block !== item.block) runs.push({ block: item.block, items: [] });
    runs.at(-1)!.items.push({ item, start: virtual.start, size: virtual.size });
  }

  return (
    <div ref={scroller} data-virtual-scroll className="overflow-y-auto text-body" style={{ maxHeight }} onKeyDown={onKeyDown}>
      <div className="relative w-full" style={{ height: virtualizer.getTotalSize() }}>
        {runs.map((run) => {
          const block = blocks[run.block];
          const head = run.items.find((drawn) => drawn.item.kind === "head");
          const headStart = head ? head.start + (run.block === 0 ? 0 : BLOCK_GAP) : 0;
          // Named here, for the blocks drawn only: a statement can hold hundreds of groups.
          const heading =
            block.kind === "merchant" && hasHeading(block) ? t("import.groupHeading", { count: block.rows.length, merchant: block.merchant }) : null;
          const caption = heading ?? (block.kind === "merchant" ? block.merchant : t("import.autoCategorized"));
          return (
            <div key={block.key} data-merchant-group={block.kind === "merchant" ? block.key : undefined}>
              {head && heading !== null && (
                <GroupHeading
                  heading={heading}
                  groupKey={block.key}
                  rows={block.rows}
                  start={headStart}
                  picked={picks.get(block.key) ?? null}
                  disabled={disabled}
                  onPick={pick}
                  onChange={onChange}
                />
              )}
              <div role="table" aria-label={caption} aria-rowcount={block.rows.length + 1}>
                {head && (
                  <ColumnHeads
                    rows={block.rows}
                    start={headStart + (heading !== null ? GROUP_HEADING_HEIGHT : 0)}
                    disabled={disabled}
                    onTick={onTick}
                  />
                )}
                <div role="rowgroup">
                  {run.items.map(({ item, start, size }) =>
                    item.kind === "row" ? (
                      <ReviewRowView
                        key={item.row.index}
                        row={item.row}
                        rowIndex={item.position + 2}
                        start={start}
                        height={size}
                        disabled={disabled}
                        onTick={onTick}
                        onEdit={onEdit}
                      />
                    ) : null,
                  )}
                </div>
              </div>
            </div>
          );
        })}
      </div>
    </div>
  );
}

const placed = (start: number, height: number) => ({ height, transform: `translateY(${start}px)` });

interface GroupHeadingProps {
  heading: string;
  groupKey: string;
  rows: readonly ReviewRow[];
  start: number;
  picked: number | null;
  disabled: boolean;
  onPick: (key: string, categoryId: number) => unknown;
  onChange: ReviewListProps["onChange"];
}

/** The same heading and the same rows (by position in the statement): nothing to redraw. */
function sameHeading(before: GroupHeadingProps, after: GroupHeadingProps): boolean {
  return (
    before.start === after.start &&
    before.picked === after.picked &&
    before.disabled === after.disabled &&
    before.onPick === after.onPick &&
    before.onChange === after.onChange &&
    before.heading === after.heading &&
    before.groupKey === after.groupKey &&
    before.rows.length === after.rows.length &&
    before.rows.every((row, at) => row.index === after.rows[at].index)
  );
}

const GroupHeading = memo(function GroupHeading({ heading, groupKey, rows, start, picked, disabled, onPick, onChange }: GroupHeadingProps) {
  const { t } = useTranslation();
  return (
    <div className="absolute top-0 left-0 flex w-full flex-wrap items-center gap-2 pb-2" style={placed(start, GROUP_HEADING_HEIGHT)}>
      <h4 className="text-label text-ink">{heading}</h4>
      <CategorySelect label={t("common.category")} value={picked} disabled={disabled} onChange={(categoryId) => onPick(groupKey, categoryId)} className="w-56" />
      <button
        type="button"
        disabled={disabled || picked === null}
        onClick={() => {
          const indices = rows.map((row) => row.index);
          if (picked !== null) void onChange((current) => setCategory(current, indices, picked));
        }}
        className={SECONDARY_BUTTON}
      >
        {t("import.groupApply", { count: rows.length })}
      </button>
    </div>
  );
}, sameHeading);

interface ColumnHeadsProps {
  rows: readonly ReviewRow[];
  start: number;
  disabled: boolean;
  onTick: ReviewListProps["onTick"];
}

const tickState = (rows: readonly ReviewRow[]) => {
  const ticked = rows.filter((row) => row.ticked).length;
  return ticked === 0 ? "none" : ticked === rows.length ? "all" : "some";
};

/** The same ticks over the same rows: nothing to redraw. */
function sameHeads(before: ColumnHeadsProps, after: ColumnHeadsProps): boolean {
  return (
    before.start === after.start &&
    before.disabled === after.disabled &&
    before.onTick === after.onTick &&
    before.rows.length === after.rows.length &&
    before.rows.every((row, at) => row.index === after.rows[at].index) &&
    tickState(before.rows) === tickState(after.rows)
  );
}

const ColumnHeads = memo(function ColumnHeads({ rows, start, disabled, onTick }: ColumnHeadsProps) {
  const { t } = useTranslation();
  const ticks = tickState(rows);
  return (
    <div role="rowgroup">
      <div
        role="row"
        aria-rowindex={1}
        style={{ ...GRID_STYLE, ...placed(start, COLUMN_HEAD_HEIGHT) }}
        className="absolute top-0 left-0 grid w-full items-center border-b border-line px-2 text-column-head text-ink-dim"
      >
        <div role="columnheader" className="flex items-center">
          <input
            type="checkbox"
            aria-label={t("import.selectAll")}
            checked={ticks === "all"}
            disabled={disabled}
            ref={(box) => {
              if (box) box.indeterminate = ticks === "some";
            }}
            onChange={() => void onTick(rows.map((row) => row.index), ticks !== "all")}
            className="size-4"
          />
        </div>
        <div role="columnheader">{t("expenses.merchant")}</div>
        <div role="columnheader">{t("common.date")}</div>
        <div role="columnheader" className="pr-1 text-right">
          {t("common.amount")}
        </div>
        <div role="columnheader" className="pl-2">
          {t("common.category")}
        </div>
      </div>
    </div>
  );
}, sameHeads);

interface ReviewRowViewProps {
  row: ReviewRow;
  /** The row's place in its table, counting the column headers as 1. */
  rowIndex: number;
  start: number;
  height: number;
  disabled: boolean;
  onTick: ReviewListProps["onTick"];
  onEdit: ReviewListProps["onEdit"];
}

/** One row, edited in place: tick, merchant, date, amount and category. */
const ReviewRowView = memo(function ReviewRowView({ row, rowIndex, start, height, disabled, onTick, onEdit }: ReviewRowViewProps) {
  const { t } = useTranslation();
  const money = useMoney();
  const needsCategory = row.ticked && row.suggested_category_id === null;
  return (
    <div
      role="row"
      aria-rowindex={rowIndex}
      aria-selected={row.ticked}
      data-row-index={row.index}
      tabIndex={0}
      style={{ ...GRID_STYLE, ...placed(start, height) }}
      className={`absolute top-0 left-0 grid w-full items-center border-b border-line px-2 outline-none focus-visible:outline-2 focus-visible:-outline-offset-2 focus-visible:outline-focus-ring ${
        row.ticked ? "bg-brand-soft" : ""
      }`}
    >
      <div role="cell" className="flex items-center">
        <input
          type="checkbox"
          aria-label={t("import.select", { merchant: row.merchant })}
          checked={row.ticked}
          disabled={disabled}
          onChange={() => void onTick([row.index], !row.ticked)}
          className="size-4"
        />
      </div>
      <div role="cell" className="min-w-0">
        <span className="flex min-w-0 flex-col gap-0.5 py-1 pr-2">
          <input
            aria-label={t("expenses.merchant")}
            value={row.merchant}
            disabled={disabled}
            onChange={(event) => void onEdit(row.index, { merchant: event.target.value })}
            className={`${CONTROL_CLASS} h-8 text-ellipsis`}
          />
          {row.duplicate && (
            <span className="truncate text-caption text-caution-ink" title={t("import.possibleDuplicateWarning")}>
              {t("import.possibleDuplicateWarning")}
            </span>
          )}
        </span>
      </div>
      <div role="cell" className="min-w-0">
        <DateInput
          aria-label={t("common.date")}
          value={row.date}
          disabled={disabled}
          aria-invalid={row.ticked && !isCompleteDate(row.date) ? true : undefined}
          onChange={(date) => void onEdit(row.index, { date })}
          className={`${CONTROL_CLASS} h-8 px-2`}
        />
      </div>
      <div role="cell" className="min-w-0 text-right">
        {money.hidden ? (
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
        )}
      </div>
      <div role="cell" className="min-w-0">
        <span className="flex min-w-0 flex-col gap-0.5 py-1 pl-2">
          <CategorySelect
            label={t("common.category")}
            value={row.suggested_category_id}
            disabled={disabled}
            invalid={needsCategory}
            onChange={(categoryId) => onEdit(row.index, { suggested_category_id: categoryId })}
            className="h-8 w-full text-ellipsis"
          />
          {needsCategory && row.propose_category && (
            <ProposedCategory
              proposal={row.propose_category}
              onCreated={(categoryId) => onEdit(row.index, { suggested_category_id: categoryId })}
            />
          )}
        </span>
      </div>
    </div>
  );
});
