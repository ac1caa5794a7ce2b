// Adding or editing a project in a slide-over panel: name, target, an
// optional date and an optional priority. An edit keeps the stored icon and
// colour; a new project has neither.
import { useForm } from "react-hook-form";
import { useTranslation } from "react-i18next";
import { toast } from "sonner";
import { AmountField } from "../../../components/AmountField";
import { CONTROL_CLASS, FormField, PRIMARY_BUTTON } from "../../../components/FormField";
import { SlideOverPanel } from "../../../components/SlideOverPanel";
import { DateField } from "../../../components/DateField";
import { useCreateProject, useUpdateProject } from "../../../queries/projects";
import type { Project } from "../../../records";
import { required } from "../../formRules";
import { parsePriority } from "./projectRules";

export type FormTarget = Project | "new" | null;

interface ProjectDraft {
  name: string;
  target_cents: number | null;
  target_date: string;
  priority: string;
}

export function ProjectFormPanel({ target, onClose }: { target: FormTarget; onClose: () => void }) {
  const { t } = useTranslation();
  const editing = target !== null && target !== "new" ? target : null;
  return (
    <SlideOverPanel
      open={target !== null}
      onOpenChange={(open) => !open && onClose()}
      title={t(editing ? "projects.editProject" : "projects.addProject")}
      description={t(editing ? "projects.editProjectDescription" : "projects.addProjectDescription")}
    >
      {target !== null && <ProjectForm key={editing?.id ?? "new"} editing={editing} onClose={onClose} />}
    </SlideOverPanel>
  );
}

function ProjectForm({ editing, onClose }: { editing: Project | null; onClose: () => void }) {
  const { t } = useTranslation();
  const form = useForm<ProjectDraft>({
    defaultValues: {
      name: editing?.name ?? "",
      target_cents: editing?.target_cents ?? 0,
      target_date: editing?.target_date ?? "",
      priority: editing?.priority === null || editing?.priority === undefined ? "" : String(editing.priority),
    },
  });
  const { errors } = form.formState;
  const options = {
    onSuccess: () => {
      toast.success(t("toast.saveSuccess"));
      onClose();
    },
    onError: () => toast.error(t("toast.saveFailed")),
  };
  const create = useCreateProject(options);
  const update = useUpdateProject(options);
  const submit = form.handleSubmit((draft) => {
    const priority = parsePriority(draft.priority);
    const fields = {
      name: draft.name.trim(),
      target_cents: draft.target_cents ?? 0,
      target_date: draft.target_date === "" ? null : draft.target_date,
      priority: priority === "invalid" ? null : priority,
      icon: editing?.icon ?? null,
      color: editing?.color ?? null,
    };
    if (editing) update.mutate({ id: editing.id, ...fields });
    else create.mutate(fields);
  });
  return (
    <form noValidate onSubmit={submit} className="space-y-4">
      <FormField label={t("common.name")} error={errors.name?.message}>
        {(control) => (
          <input
            {...control}
            autoFocus
            placeholder={t("projects.namePlaceholder")}
            className={CONTROL_CLASS}
            {...form.register("name", required(t("projects.nameRequired")))}
          />
        )}
      </FormField>
      <AmountField control={form.control} name="target_cents" label={t("projects.targetAmount")} requiredMessage={t("validation.amountPositive")} />
      <DateField control={form.control} name="target_date" label={t("projects.targetDate")} />
      <FormField label={t("projects.priority")} error={errors.priority?.message}>
        {(control) => (
          <input
            {...control}
            inputMode="numeric"
            className={CONTROL_CLASS}
            {...form.register("priority", { validate: (value) => parsePriority(value) !== "invalid" || t("projects.priorityInvalid") })}
          />
        )}
      </FormField>
      <p className="text-caption text-ink-dim">{t("projects.noMoneyMovedNote")}</p>
      <button type="submit" disabled={create.isPending || update.isPending} className={PRIMARY_BUTTON}>
        {t("projects.saveProject")}
      </button>
    </form>
  );
}
