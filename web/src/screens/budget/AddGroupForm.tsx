// Adding a budget group: one required name. Used by the budget screen's panel
// and by set-up's manual path; the toasts name the new group.
import { useForm } from "react-hook-form";
import { useTranslation } from "react-i18next";
import { toast } from "sonner";
import { CONTROL_CLASS, FormField, PRIMARY_BUTTON } from "../../components/FormField";
import { useCreateBudgetGroup } from "../../queries/budget";

export function AddGroupForm({ onAdded, autoFocus = false }: { onAdded?: () => void; autoFocus?: boolean }) {
  const { t } = useTranslation();
  const form = useForm<{ name: string }>({ defaultValues: { name: "" } });
  const create = useCreateBudgetGroup({
    onSuccess: (group) => {
      toast.success(t("budget.groupCreated", { name: group.name }));
      form.reset({ name: "" });
      onAdded?.();
    },
    onError: () => toast.error(t("budget.groupCreateFailed")),
  });
  return (
    <form noValidate onSubmit={form.handleSubmit(({ name }) => create.mutate(name.trim()))} className="space-y-3">
      <FormField label={t("budget.groupName")} error={form.formState.errors.name?.message}>
        {(control) => (
          <input
            {...control}
            autoFocus={autoFocus}
            placeholder={t("budget.groupNamePlaceholder")}
            className={CONTROL_CLASS}
            {...form.register("name", { validate: (value) => value.trim() !== "" || t("budget.groupNameRequired") })}
          />
        )}
      </FormField>
      <button type="submit" disabled={create.isPending} className={PRIMARY_BUTTON}>
        {t("budget.saveGroup")}
      </button>
    </form>
  );
}
