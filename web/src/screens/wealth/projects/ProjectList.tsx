// The active projects in priority order. Each row moves up or down by its
// buttons (focus stays on the pressed one, or goes to the other when the
// pressed one became disabled) or by dragging it onto another row; the new
// order shows at once and comes back to the stored one if saving it fails.
// The frame that draws a move repaints only the rows that moved: the save,
// and with it the dimmed look of every move button while it runs, starts in
// the task after that frame. Dimming the hundred buttons in the same frame
// repainted the whole list with its pictures, which on a loaded machine took
// that frame from about 80 ms to over 100 ms.
// Rows are memoised: a move draws again only the rows whose place or state
// changed, not all fifty.
import { ChevronDown, ChevronRight, ArrowDown, ArrowUp, MoreHorizontal } from "lucide-react";
import { DropdownMenu } from "radix-ui";
import { createContext, memo, useCallback, useContext, useEffect, useLayoutEffect, useRef, useState, type PointerEvent, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { toast } from "sonner";
import { useMoney } from "../../../components/Money";
import { StatusBadge } from "../../../components/StatusBadge";
import { useReorderProjects } from "../../../queries/projects";
import type { Project, ProjectPace } from "../../../records";
import { dropIndex, moveItem } from "../../budget/reorder";
import { afterNextPaint } from "../../../afterNextPaint";
import { focusAfterMove, PACE_TONE, projectBadge, type MoveButton } from "./projectRules";

export interface ProjectRowData {
  project: Project;
  savedCents: number;
  pace: ProjectPace | undefined;
}

interface ProjectListProps {
  rows: readonly ProjectRowData[];
  tile: (project: Project) => ReactNode;
  details: (row: ProjectRowData) => ReactNode;
  /** A line under the row (a refused picture). */
  note?: (project: Project) => ReactNode;
  onEdit: (project: Project) => void;
  onArchive: (project: Project) => void;
  extraMenu?: (project: Project) => ReactNode;
}

export function ProjectList({ rows: stored, tile, details, note, onEdit, onArchive, extraMenu }: ProjectListProps) {
  const { t } = useTranslation();
  // The order shown while a new one is being saved (null: the stored order).
  const [pendingIds, setPendingIds] = useState<number[] | null>(null);
  const [dragging, setDragging] = useState<number | null>(null);
  const [expanded, setExpanded] = useState<ReadonlySet<number>>(new Set());
  const list = useRef<HTMLUListElement>(null);
  const pendingFocus = useRef<{ projectId: number; button: MoveButton } | null>(null);
  // A new order is waiting to be sent or being saved: presses wait.
  const saving = pendingIds !== null;
  const reorder = useReorderProjects({
    onSuccess: () => setPendingIds(null),
    onError: () => {
      setPendingIds(null);
      toast.error(t("projects.reorderFailed"));
    },
  });
  const byId = new Map(stored.map((row) => [row.project.id, row]));
  const pendingRows = pendingIds?.map((id) => byId.get(id)).filter((row) => row !== undefined);
  const rows = pendingRows && pendingRows.length === stored.length ? pendingRows : stored;

  const commit = (next: ProjectRowData[]) => {
    if (next.every((row, index) => row.project.id === rows[index].project.id)) return;
    const ids = next.map((row) => row.project.id);
    setPendingIds(ids);
    afterNextPaint(() => reorder.mutate({ project_ids: ids }));
  };

  // While a reorder waits to be saved or is saved a press does nothing (see MoveButtons).
  const move = (index: number, pressed: MoveButton) => {
    if (saving) return;
    const to = pressed === "up" ? index - 1 : index + 1;
    if (to < 0 || to >= rows.length) return;
    commit(moveItem(rows, index, to));
    pendingFocus.current = { projectId: rows[index].project.id, button: focusAfterMove(pressed, to, rows.length) };
  };
  // Focus moves once the moved row has been drawn in its new place.
  useEffect(() => {
    const target = pendingFocus.current;
    if (!target) return;
    pendingFocus.current = null;
    list.current?.querySelector<HTMLElement>(`li[data-project-id="${target.projectId}"] [data-move="${target.button}"]`)?.focus();
  });

  const rowBoxes = () =>
    Array.from(list.current?.querySelectorAll<HTMLElement>(":scope > li") ?? [], (element) => {
      const box = element.getBoundingClientRect();
      return { top: box.top, height: box.height };
    });
  const onPointerUp = (event: PointerEvent) => {
    if (dragging === null) return;
    const to = dropIndex(event.clientY, rowBoxes());
    setDragging(null);
    commit(moveItem(rows, dragging, to));
  };
  const toggle = useCallback(
    (id: number) =>
      setExpanded((current) => {
        const next = new Set(current);
        if (!next.delete(id)) next.add(id);
        return next;
      }),
    [],
  );
  // The rows get handlers that never change, each calling the latest move,
  // so a memoised row is not drawn again for a new closure.
  const latestMove = useRef(move);
  useLayoutEffect(() => {
    latestMove.current = move;
  });
  const onMove = useCallback((index: number, pressed: MoveButton) => latestMove.current(index, pressed), []);

  return (
    <SavingOrder.Provider value={reorder.isPending ? "saving" : saving ? "waiting" : "idle"}>
      <ul ref={list} className="divide-y divide-line" onPointerUp={onPointerUp} onPointerCancel={() => setDragging(null)}>
        {rows.map((row, index) => (
          <ProjectRow
            key={row.project.id}
            row={row}
            index={index}
            last={index === rows.length - 1}
            open={expanded.has(row.project.id)}
            dragged={dragging === index}
            tile={tile}
            details={details}
            note={note}
            extraMenu={extraMenu}
            onEdit={onEdit}
            onArchive={onArchive}
            onToggle={toggle}
            onMove={onMove}
            onDragStart={setDragging}
          />
        ))}
      </ul>
    </SavingOrder.Provider>
  );
}

/**
 * Where a new order is: "waiting" from the press to the task after the frame
 * that draws it (the buttons refuse presses but keep their look), then
 * "saving" (they also look disabled). Read by the move buttons alone, so the
 * rows around them are not drawn again when saving starts or ends.
 */
const SavingOrder = createContext<"idle" | "waiting" | "saving">("idle");

interface ProjectRowProps extends Pick<ProjectListProps, "tile" | "details" | "note" | "extraMenu" | "onEdit" | "onArchive"> {
  row: ProjectRowData;
  index: number;
  last: boolean;
  open: boolean;
  dragged: boolean;
  onToggle: (projectId: number) => void;
  onMove: (index: number, pressed: MoveButton) => void;
  onDragStart: (index: number) => void;
}

/** A row's data is made anew on every read; it is the same row while its project, total and pace are. */
const sameRowProps = (before: ProjectRowProps, after: ProjectRowProps) =>
  (Object.keys(after) as (keyof ProjectRowProps)[]).every((key) =>
    key === "row"
      ? before.row.project === after.row.project && before.row.savedCents === after.row.savedCents && before.row.pace === after.row.pace
      : before[key] === after[key],
  );

const ProjectRow = memo(function ProjectRow({ row, index, last, open, dragged, tile, details, note, extraMenu, onEdit, onArchive, onToggle, onMove, onDragStart }: ProjectRowProps) {
  const { t } = useTranslation();
  const { project } = row;
  return (
    <li data-project-id={project.id} className={`py-3 ${dragged ? "opacity-60" : ""}`}>
      <div
        className="grid cursor-grab grid-cols-[auto_auto_minmax(0,1fr)_auto_auto_auto] items-center gap-3"
        onPointerDown={(event) => {
          if ((event.target as HTMLElement).closest("button, a, input")) return;
          event.currentTarget.setPointerCapture?.(event.pointerId);
          onDragStart(index);
        }}
      >
        <button
          type="button"
          aria-expanded={open}
          aria-label={t(open ? "projects.collapseProject" : "projects.expandProject", { name: project.name })}
          onClick={() => onToggle(project.id)}
          className="rounded p-1 text-ink-dim hover:bg-hover"
        >
          {open ? <ChevronDown aria-hidden className="size-4" /> : <ChevronRight aria-hidden className="size-4" />}
        </button>
        {tile(project)}
        <div className="min-w-0">
          <p className="truncate text-label text-ink">{project.name}</p>
          <SavedOfTarget saved={row.savedCents} target={project.target_cents} />
        </div>
        <Badge row={row} />
        <MoveButtons name={project.name} index={index} last={last} onMove={onMove} />
        <RowMenu project={project} onEdit={onEdit} onArchive={onArchive} extra={extraMenu?.(project)} />
      </div>
      {note?.(project)}
      {open && <div className="mt-3 ml-10">{details(row)}</div>}
    </li>
  );
}, sameRowProps);

/** While a new order is saved the buttons only look disabled: a disabled button would drop the focus the move rule keeps. */
function MoveButtons({ name, index, last, onMove }: { name: string; index: number; last: boolean; onMove: ProjectRowProps["onMove"] }) {
  const { t } = useTranslation();
  const order = useContext(SavingOrder);
  return (
    <div className="flex gap-1">
      {(["up", "down"] as const).map((direction) => (
        <button
          key={direction}
          type="button"
          data-move={direction}
          aria-label={t(direction === "up" ? "projects.moveUp" : "projects.moveDown", { name })}
          disabled={direction === "up" ? index === 0 : last}
          aria-disabled={order !== "idle" || undefined}
          data-saving={order === "saving" || undefined}
          onClick={() => onMove(index, direction)}
          className="rounded p-1 text-ink-dim hover:bg-hover disabled:opacity-40 data-saving:opacity-40"
        >
          {direction === "up" ? <ArrowUp aria-hidden className="size-4" /> : <ArrowDown aria-hidden className="size-4" />}
        </button>
      ))}
    </div>
  );
}

function SavedOfTarget({ saved, target }: { saved: number; target: number }) {
  const { t } = useTranslation();
  const money = useMoney();
  return <p className="money text-caption text-ink-dim">{t("projects.savedOfTarget", { saved: money.text(saved), target: money.text(target) })}</p>;
}

export function Badge({ row }: { row: ProjectRowData }) {
  const { t } = useTranslation();
  const money = useMoney();
  const badge = projectBadge(row.project.target_cents, row.project.target_date, row.savedCents, row.pace);
  if (badge.kind === "reached") return <StatusBadge tone="good">{t("projects.reachedBadge")}</StatusBadge>;
  if (badge.kind === "toGo") return <StatusBadge tone="neutral">{t("projects.remainingBadge", { amount: money.text(badge.cents) })}</StatusBadge>;
  const key = { good: "projects.paceBadgeGood", caution: "projects.paceBadgeCaution", over: "projects.paceBadgeOver" }[badge.status];
  return <StatusBadge tone={PACE_TONE[badge.status]}>{t(key, { amount: money.text(badge.monthlyCents) })}</StatusBadge>;
}

function RowMenu({ project, onEdit, onArchive, extra }: { project: Project; onEdit: (p: Project) => void; onArchive: (p: Project) => void; extra?: ReactNode }) {
  const { t } = useTranslation();
  return (
    <DropdownMenu.Root>
      <DropdownMenu.Trigger aria-label={t("projects.rowActions", { name: project.name })} className="rounded p-1 text-ink-dim hover:bg-hover">
        <MoreHorizontal aria-hidden className="size-4" />
      </DropdownMenu.Trigger>
      <DropdownMenu.Portal>
        <DropdownMenu.Content align="end" sideOffset={6} className="z-50 min-w-44 rounded-lg border border-line bg-card p-1 text-ink shadow-floating">
          <MenuItem onSelect={() => onEdit(project)}>{t("projects.editProject")}</MenuItem>
          <MenuItem onSelect={() => onArchive(project)}>{t("projects.archive")}</MenuItem>
          {extra}
        </DropdownMenu.Content>
      </DropdownMenu.Portal>
    </DropdownMenu.Root>
  );
}

export function MenuItem({ onSelect, children }: { onSelect: () => void; children: string }) {
  return (
    <DropdownMenu.Item onSelect={onSelect} className="flex min-h-target cursor-pointer items-center rounded-md px-2 py-1.5 text-label outline-none data-[highlighted]:bg-hover">
      {children}
    </DropdownMenu.Item>
  );
}
