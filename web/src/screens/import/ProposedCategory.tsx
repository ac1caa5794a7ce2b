// The reading's proposal of a new category for a row no existing category
// fits: the question and "Create category". The group is the proposal's own
// when it names one, else a group created for this row (and reused when the
// person presses again after the category itself failed).
import { useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { toast } from "sonner";
import { useCreateBudgetCategory, useCreateBudgetGroup } from "../../queries/budget";
import type { ProposedCategory as Proposal } from "./review";

/** The target a created category starts with, in cents. */
const NEW_CATEGORY_TARGET_CENTS = 100;

interface ProposedCategoryProps {
  proposal: Proposal;
  onCreated: (categoryId: number) => unknown;
}

export function ProposedCategory({ proposal, onCreated }: ProposedCategoryProps) {
  const { t } = useTranslation();
  const createGroup = useCreateBudgetGroup();
  const createCategory = useCreateBudgetCategory();
  const createdGroup = useRef<number | null>(null);
  const [running, setRunning] = useState(false);
  const existingGroup = proposal.group_id !== null && proposal.group_id > 0 ? proposal.group_id : null;
  const question =
    existingGroup !== null && proposal.group_name
      ? t("import.proposedCategoryInGroup", { name: proposal.name, group: proposal.group_name })
      : existingGroup === null && proposal.group_name
        ? t("import.proposedCategoryNewGroup", { name: proposal.name, group: proposal.group_name })
        : t("import.proposedCategory", { name: proposal.name });

  const create = async () => {
    setRunning(true);
    try {
      let groupId = existingGroup ?? createdGroup.current;
      if (groupId === null) {
        groupId = (await createGroup.mutateAsync(proposal.group_name ?? proposal.name)).id;
        createdGroup.current = groupId;
      }
      const category = await createCategory.mutateAsync({
        group_id: groupId,
        name: proposal.name,
        target_cents: NEW_CATEGORY_TARGET_CENTS,
      });
      await onCreated(category.id);
      toast.success(t("import.createCategorySuccess", { name: proposal.name }));
    } catch {
      toast.error(t("import.createCategoryError"));
    } finally {
      setRunning(false);
    }
  };

  return (
    <span className="flex min-w-0 items-center gap-2 text-caption text-ink-dim">
      <span className="truncate" title={question}>
        {question}
      </span>
      <button
        type="button"
        disabled={running}
        onClick={() => void create()}
        className="shrink-0 rounded px-1.5 py-0.5 text-caption text-brand underline hover:bg-hover disabled:text-ink-disabled"
      >
        {t("import.createCategoryButton")}
      </button>
    </span>
  );
}
