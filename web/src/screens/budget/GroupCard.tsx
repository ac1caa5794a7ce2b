// One budget group of the month: its name (edited in place unless archived),
// the sum of its targets, its categories, "Add Category", and deletion. A
// group that still has categories is asked to the core first and its refusal
// shown in the card; an empty one is confirmed, then deleted.
import { ChevronDown, ChevronRight, Trash2 } from "lucide-react";
import { useId, useState } from "react";
import { useTranslation } from "react-i18next";
import { toast } from "sonner";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { SECONDARY_BUTTON } from "../../components/FormField";
import { InlineTextEdit } from "../../components/InlineEdit";
import { Money } from "../../components/Money";
import { StatusBadge } from "../../components/StatusBadge";
import { useDeleteBudgetCategory, useDeleteBudgetGroup, useRenameBudgetGroup } from "../../queries/budget";
import type { BudgetCategoryStatus, BudgetGroup } from "../../records";
import type { YearMonth } from "../../search";
import { AddCategoryForm } from "./AddCategoryForm";
import { CategoryRows } from "./CategoryRows";

export function GroupCard({ month, group, categories }: { month: YearMonth; group: BudgetGroup; categories: BudgetCategoryStatus[] }) {
  const { t } = useTranslation();
  const bodyId = useId();
  const [open, setOpen] = useState(true);
  const [adding, setAdding] = useState(false);
  const [refusal, setRefusal] = useState<string | null>(null);
  const [confirmGroup, setConfirmGroup] = useState(false);
  const [archiving, setArchiving] = useState<BudgetCategoryStatus | null>(null);
  const live = categories.filter((category) => !category.is_deleted);
  const archived = categories.filter((category) => category.is_deleted);
  const targetSum = live.reduce((sum, category) => sum + category.target_cents, 0);

  const rename = useRenameBudgetGroup({
    onSuccess: () => toast.success(t("shell.changeSaved")),
    onError: () => toast.error(t("budget.groupRenameFailed")),
  });
  const remove = useDeleteBudgetGroup({
    onSuccess: () => {
      setConfirmGroup(false);
      toast.success(t("budget.groupDeleted"));
    },
    onError: (error) => {
      if (confirmGroup) {
        setConfirmGroup(false);
        toast.error(t("budget.groupDeleteFailed"));
      } else {
        setRefusal(error.message || t("budget.removeAllCategoriesFirst"));
      }
    },
  });
  const archive = useDeleteBudgetCategory({
    onSuccess: () => {
      setArchiving(null);
      toast.success(t("budget.categoryDeleted"));
    },
    onError: (error) => {
      setArchiving(null);
      toast.error(error.type === "validation" && error.message ? error.message : t("budget.categoryDeleteFailed"));
    },
  });

  const onDelete = () => {
    setRefusal(null);
    if (live.length > 0) remove.mutate(group.id);
    else setConfirmGroup(true);
  };

  // Cards out of view skip layout and paint until scrolled near: a month of a
  // large budget draws over a hundred category rows. They stay in the
  // accessibility tree and reachable by keyboard.
  return (
    <section aria-label={group.name} className="rounded-xl border border-line bg-card [contain-intrinsic-size:auto_320px] [content-visibility:auto]">
      <header className="flex items-center gap-2 p-card-pad">
        <button
          type="button"
          aria-expanded={open}
          aria-controls={bodyId}
          aria-label={t(open ? "budget.collapseGroup" : "budget.expandGroup", { name: group.name })}
          onClick={() => setOpen(!open)}
          className="rounded p-1 text-ink-dim hover:bg-hover"
        >
          {open ? <ChevronDown aria-hidden className="size-4" /> : <ChevronRight aria-hidden className="size-4" />}
        </button>
        <h2 className="flex min-w-0 flex-1 items-center gap-2 text-h3">
          {group.is_deleted ? (
            <span className="text-ink-dim">{group.name}</span>
          ) : (
            <InlineTextEdit value={group.name} label={`${t("budget.groupName")}: ${group.name}`} onSave={(name) => rename.mutate({ id: group.id, name })} />
          )}
          {group.is_deleted && <StatusBadge tone="neutral">{t("budget.archivedGroup")}</StatusBadge>}
        </h2>
        <Money cents={targetSum} className="text-label" />
        {!group.is_deleted && (
          <button
            type="button"
            aria-label={t("budget.deleteGroup", { name: group.name })}
            disabled={remove.isPending}
            onClick={onDelete}
            className="rounded p-1 text-ink-dim hover:bg-hover hover:text-over-ink"
          >
            <Trash2 aria-hidden className="size-4" />
          </button>
        )}
      </header>
      {refusal && (
        <p role="alert" className="mx-card-pad mb-2 rounded-md bg-over-bg px-3 py-2 text-caption text-over-ink">
          {refusal}
        </p>
      )}
      <div id={bodyId} hidden={!open} className="space-y-3 px-card-pad pb-card-pad">
        <CategoryRows month={month} groupId={group.id} live={live} archived={archived} onArchive={setArchiving} />
        {!group.is_deleted &&
          (adding ? (
            <AddCategoryForm groupId={group.id} onDone={() => setAdding(false)} />
          ) : (
            <button type="button" onClick={() => setAdding(true)} className={SECONDARY_BUTTON}>
              {t("budget.addCategory")}
            </button>
          ))}
      </div>
      <ConfirmDialog
        open={confirmGroup}
        onOpenChange={setConfirmGroup}
        title={t("budget.deleteGroupTitle")}
        description={t("budget.deleteGroupExplain", { name: group.name })}
        confirmLabel={t("budget.confirmDelete")}
        busy={remove.isPending}
        onConfirm={() => remove.mutate(group.id)}
      />
      <ConfirmDialog
        open={archiving !== null}
        onOpenChange={(next) => !next && setArchiving(null)}
        title={t("budget.deleteCategory")}
        description={t("budget.deleteCategoryExplain", { name: archiving?.name ?? "" })}
        confirmLabel={t("budget.archiveCategoryAction")}
        busy={archive.isPending}
        onConfirm={() => archiving && archive.mutate(archiving.id)}
      />
    </section>
  );
}
