// The table of long lists (a month of expenses can hold thousands of rows):
// sortable columns, row selection, a footer, and virtualised rows so only
// what is in view is in the page. Rows sit in their own scroll area; Up and
// Down move between rows (scrolling rows not yet drawn into view), Enter opens
// a row. The table keeps the ARIA table roles with row indexes so screen
// readers know the full size.
import { useVirtualizer } from "@tanstack/react-virtual";
import { ArrowDown, ArrowUp, ArrowUpDown } from "lucide-react";
import { useMemo, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { useTranslation } from "react-i18next";

export type SortDirection = "asc" | "desc";

export interface SortState {
  columnId: string;
  direction: SortDirection;
}

export interface Column<Row> {
  id: string;
  header: ReactNode;
  cell: (row: Row) => ReactNode;
  /** A grid track ("minmax(0,2fr)", "7rem"); default "minmax(0,1fr)". */
  width?: string;
  align?: "start" | "end";
  /** Sortable columns: an ascending comparison and the direction of the first click. */
  sort?: { compare: (a: Row, b: Row) => number; first: SortDirection };
}

export interface Selection<Row, Key> {
  selected: ReadonlySet<Key>;
  onChange: (next: Set<Key>) => void;
  /** The spoken name of one row's checkbox. */
  rowLabel: (row: Row) => string;
  allLabel: string;
}

interface DataTableProps<Row, Key> {
  caption: string;
  rows: readonly Row[];
  rowKey: (row: Row) => Key;
  columns: readonly Column<Row>[];
  defaultSort?: SortState;
  selection?: Selection<Row, Key>;
  onOpen?: (row: Row) => void;
  footer?: ReactNode;
  rowHeight?: number;
  /** The scroll area's height limit, in pixels. */
  maxHeight?: number;
}

/** The next sort after a click on a column's header: its first direction, then the reverse. */
export function nextSort(current: SortState | undefined, columnId: string, first: SortDirection): SortState {
  if (current?.columnId !== columnId) return { columnId, direction: first };
  return { columnId, direction: current.direction === "asc" ? "desc" : "asc" };
}

export function sortRows<Row>(rows: readonly Row[], columns: readonly Column<Row>[], sort: SortState | undefined): readonly Row[] {
  const compare = columns.find((column) => column.id === sort?.columnId)?.sort?.compare;
  if (!compare || !sort) return rows;
  const sign = sort.direction === "asc" ? 1 : -1;
  return [...rows].sort((a, b) => sign * compare(a, b));
}

const CHECK_TRACK = "2.75rem";

export function DataTable<Row, Key>({
  caption,
  rows,
  rowKey,
  columns,
  defaultSort,
  selection,
  onOpen,
  footer,
  rowHeight = 48,
  maxHeight = 560,
}: DataTableProps<Row, Key>) {
  const { t } = useTranslation();
  const [sort, setSort] = useState<SortState | undefined>(defaultSort);
  const sorted = useMemo(() => sortRows(rows, columns, sort), [rows, columns, sort]);
  const scroller = useRef<HTMLDivElement>(null);
  // The virtualiser hands back functions React's compiler cannot memoise; it is read only here.
  // eslint-disable-next-line react-hooks/incompatible-library
  const virtualizer = useVirtualizer({
    count: sorted.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => rowHeight,
    overscan: 8,
  });

  const tracks = [selection ? CHECK_TRACK : null, ...columns.map((column) => column.width ?? "minmax(0,1fr)")]
    .filter(Boolean)
    .join(" ");
  const gridStyle = { gridTemplateColumns: tracks };

  const selectedKeys = selection?.selected;
  const allSelected = !!selectedKeys && sorted.length > 0 && sorted.every((row) => selectedKeys.has(rowKey(row)));
  const someSelected = !!selectedKeys && sorted.some((row) => selectedKeys.has(rowKey(row)));

  const toggleAll = () => selection?.onChange(allSelected ? new Set() : new Set(sorted.map(rowKey)));
  const toggle = (key: Key) => {
    if (!selection) return;
    const next = new Set(selection.selected);
    if (next.has(key)) next.delete(key);
    else next.add(key);
    selection.onChange(next);
  };

  const focusRow = (index: number) => {
    if (index < 0 || index >= sorted.length) return;
    virtualizer.scrollToIndex(index);
    requestAnimationFrame(() => scroller.current?.querySelector<HTMLElement>(`[data-row-index="${index}"]`)?.focus());
  };

  const onRowKey = (event: KeyboardEvent<HTMLDivElement>, row: Row, index: number) => {
    if (event.target !== event.currentTarget) return;
    if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      focusRow(index + (event.key === "ArrowDown" ? 1 : -1));
    } else if (event.key === "Enter" && onOpen) {
      event.preventDefault();
      onOpen(row);
    } else if (event.key === " " && selection) {
      event.preventDefault();
      toggle(rowKey(row));
    }
  };

  const ariaSort = (column: Column<Row>) => {
    if (!column.sort) return undefined;
    if (sort?.columnId !== column.id) return "none" as const;
    return sort.direction === "asc" ? ("ascending" as const) : ("descending" as const);
  };

  return (
    <div role="table" aria-label={caption} aria-rowcount={sorted.length + 1} className="flex flex-col text-body">
      <div role="rowgroup">
        <div role="row" aria-rowindex={1} style={gridStyle} className="grid items-center border-b border-line px-2">
          {selection && (
            <div role="columnheader" className="flex items-center">
              <input
                type="checkbox"
                aria-label={selection.allLabel}
                checked={allSelected}
                ref={(box) => {
                  if (box) box.indeterminate = someSelected && !allSelected;
                }}
                onChange={toggleAll}
                className="size-4"
              />
            </div>
          )}
          {columns.map((column) => (
            <div
              key={column.id}
              role="columnheader"
              aria-sort={ariaSort(column)}
              className={`py-2 text-column-head text-ink-dim ${column.align === "end" ? "text-right" : ""}`}
            >
              {column.sort ? (
                <button
                  type="button"
                  onClick={() => setSort(nextSort(sort, column.id, column.sort!.first))}
                  className={`inline-flex min-h-target items-center gap-1 rounded px-1 hover:bg-hover ${column.align === "end" ? "flex-row-reverse" : ""}`}
                >
                  {column.header}
                  <SortIcon direction={sort?.columnId === column.id ? sort.direction : undefined} />
                  <span className="sr-only">
                    {", "}
                    {sort?.columnId !== column.id
                      ? t("common.notSorted")
                      : sort.direction === "asc"
                        ? t("common.sortAscending")
                        : t("common.sortDescending")}
                  </span>
                </button>
              ) : (
                column.header
              )}
            </div>
          ))}
        </div>
      </div>
      <div ref={scroller} data-virtual-scroll role="rowgroup" className="overflow-y-auto" style={{ maxHeight }}>
        <div className="relative w-full" style={{ height: virtualizer.getTotalSize() }}>
          {virtualizer.getVirtualItems().map((item) => {
            const row = sorted[item.index];
            const key = rowKey(row);
            const checked = selection?.selected.has(key) ?? false;
            return (
              <div
                key={String(key)}
                role="row"
                aria-rowindex={item.index + 2}
                aria-selected={selection ? checked : undefined}
                data-row-index={item.index}
                tabIndex={onOpen || selection ? 0 : undefined}
                onKeyDown={(event) => onRowKey(event, row, item.index)}
                onClick={(event) => {
                  if (onOpen && !(event.target as HTMLElement).closest("button, input, a, label")) onOpen(row);
                }}
                style={{ ...gridStyle, height: item.size, transform: `translateY(${item.start}px)` }}
                className={`absolute top-0 left-0 grid w-full items-center border-b border-line px-2 outline-none focus-visible:outline-2 focus-visible:-outline-offset-2 focus-visible:outline-focus-ring ${
                  onOpen ? "cursor-pointer hover:bg-hover" : ""
                } ${checked ? "bg-brand-soft" : ""}`}
              >
                {selection && (
                  <div role="cell" className="flex items-center">
                    <input
                      type="checkbox"
                      aria-label={selection.rowLabel(row)}
                      checked={checked}
                      onChange={() => toggle(key)}
                      className="size-4"
                    />
                  </div>
                )}
                {columns.map((column) => (
                  <div key={column.id} role="cell" className={`min-w-0 truncate ${column.align === "end" ? "text-right" : ""}`}>
                    {column.cell(row)}
                  </div>
                ))}
              </div>
            );
          })}
        </div>
      </div>
      {footer && <div className="flex items-center justify-between gap-2 border-t border-line-strong px-2 py-2 text-label">{footer}</div>}
    </div>
  );
}

function SortIcon({ direction }: { direction: SortDirection | undefined }) {
  if (direction === "asc") return <ArrowUp aria-hidden className="size-3.5" />;
  if (direction === "desc") return <ArrowDown aria-hidden className="size-3.5" />;
  return <ArrowUpDown aria-hidden className="size-3.5 text-ink-faint" />;
}
