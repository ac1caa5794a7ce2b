// Adding or editing an income source in a slide-over panel; editing also
// offers deletion, which warns that the source's entries go with it.
import { useForm } from "react-hook-form";
import { useTranslation } from "react-i18next";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { SECONDARY_BUTTON } from "../../components/FormField";
import { SlideOverPanel } from "../../components/SlideOverPanel";
import { useCreateIncomeSource, useDeleteIncomeSource, useUpdateIncomeSource, type NewIncomeSource } from "../../queries/income";
import type { IncomeSourceSummary } from "../../records";
import { IncomeSourceFields } from "./IncomeSourceFields";
import { usePanelOutcomes } from "./panelOutcomes";

export function IncomeSourcePanel({ source, onClose }: { source: IncomeSourceSummary | "new" | null; onClose: () => void }) {
  const { t } = useTranslation();
  const editing = source !== null && source !== "new" ? source : null;
  return (
    <SlideOverPanel
      open={source !== null}
      onOpenChange={(open) => !open && onClose()}
      title={editing ? t("income.editSource") : t("income.addIncomeSource")}
      description={editing ? t("income.editSourceDescription") : t("income.addIncomeSourceDescription")}
    >
      {source !== null && <SourceForm key={editing?.id ?? "new"} editing={editing} onClose={onClose} />}
    </SlideOverPanel>
  );
}

function SourceForm({ editing, onClose }: { editing: IncomeSourceSummary | null; onClose: () => void }) {
  const { t } = useTranslation();
  const form = useForm<NewIncomeSource>({ defaultValues: { name: editing?.name ?? "", income_type: editing?.income_type ?? "employment" } });
  const outcomes = usePanelOutcomes(onClose);
  const { confirming, setConfirming } = outcomes;
  const create = useCreateIncomeSource(outcomes.save);
  const update = useUpdateIncomeSource(outcomes.save);
  const remove = useDeleteIncomeSource(outcomes.remove);
  const busy = create.isPending || update.isPending || remove.isPending;
  return (
    <div className="space-y-4">
      <IncomeSourceFields
        form={form}
        autoFocus
        busy={busy}
        submitLabel={t("income.saveSource")}
        onSubmit={(input) => (editing ? update.mutate({ id: editing.id, ...input }) : create.mutate(input))}
      />
      {editing && (
        <>
          <button type="button" disabled={busy} onClick={() => setConfirming(true)} className={`${SECONDARY_BUTTON} text-over-ink`}>
            {t("income.deleteSourceAction")}
          </button>
          <ConfirmDialog
            open={confirming}
            onOpenChange={setConfirming}
            title={t("income.deleteSource")}
            description={t("income.deleteSourceWarning")}
            confirmLabel={t("income.deleteSourceAction")}
            busy={remove.isPending}
            onConfirm={() => remove.mutate(editing.id)}
          />
        </>
      )}
    </div>
  );
}
