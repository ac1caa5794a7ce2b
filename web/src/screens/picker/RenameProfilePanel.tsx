// Renaming a local profile, in a slide-over panel. The name is checked before
// anything is sent (not empty once trimmed, at most 80 code points); the core
// receives it as typed. Afterwards the list and the active profile are read
// again.
import { useEffect, useId, useRef } from "react";
import { useForm } from "react-hook-form";
import { useTranslation } from "react-i18next";
import { toast } from "sonner";
import { SlideOverPanel } from "../../components/SlideOverPanel";
import { useRenameProfile } from "../../queries/profiles";
import type { Dataset } from "../../records";
import { profileMenuButton } from "./ProfileCard";
import { PICKER_MUTATION, usePickerBusy } from "./pickerBusy";
import { PROFILE_NAME_MAX, profileNameProblem } from "./profileName";

interface RenameForm {
  label: string;
}

export function RenameProfilePanel({ dataset, onClose }: { dataset: Dataset | null; onClose: () => void }) {
  const { t } = useTranslation();
  const busy = usePickerBusy();
  const fieldId = useId();
  // The panel closes by clearing `dataset`; focus still goes back to its card.
  const lastDataset = useRef(dataset);
  const form = useForm<RenameForm>({ defaultValues: { label: dataset?.label ?? "" } });

  useEffect(() => {
    if (!dataset) return;
    lastDataset.current = dataset;
    form.reset({ label: dataset.label });
  }, [dataset, form]);

  const rename = useRenameProfile({
    scope: PICKER_MUTATION,
    onSuccess: onClose,
    onError: () => toast.error(t("datasets.renameFailed")),
  });

  const error = form.formState.errors.label?.message;
  return (
    <SlideOverPanel
      open={dataset !== null}
      onOpenChange={(open) => !open && !busy && onClose()}
      title={t("datasets.renameProfile")}
      description={t("datasets.renameProfileDescription")}
      returnFocusTo={() => (lastDataset.current ? profileMenuButton(lastDataset.current.id) : null)}
    >
      <form noValidate onSubmit={form.handleSubmit(({ label }) => dataset && rename.mutate({ dataset, label }))} className="space-y-4">
        <div className="space-y-1.5">
          <label htmlFor={fieldId} className="block text-label">
            {t("datasets.profileName")}
          </label>
          <input
            id={fieldId}
            autoFocus
            disabled={busy}
            aria-invalid={error ? true : undefined}
            aria-describedby={error ? `${fieldId}-error` : undefined}
            className="h-9 w-full rounded-md border border-line-strong bg-bg px-3 text-body text-ink aria-[invalid]:border-over"
            {...form.register("label", {
              validate: (value) => {
                const problem = profileNameProblem(value);
                return problem === null ? true : t(problem, { max: PROFILE_NAME_MAX });
              },
            })}
          />
          {error && (
            <p id={`${fieldId}-error`} role="alert" className="text-caption text-over-ink">
              {error}
            </p>
          )}
        </div>
        <div className="flex justify-end gap-2">
          <button
            type="button"
            disabled={busy}
            onClick={onClose}
            className="min-h-target rounded-md border border-line px-3 text-label hover:bg-hover disabled:text-ink-disabled"
          >
            {t("common.cancel")}
          </button>
          <button type="submit" disabled={busy} className="min-h-target rounded-md bg-brand px-3 text-label text-brand-on disabled:opacity-50">
            {t("common.save")}
          </button>
        </div>
      </form>
    </SlideOverPanel>
  );
}
