// Adding a category to a group: a required name and a monthly target above 0.
// Used under each live group of the budget screen and by set-up's manual path.
import { useForm } from "react-hook-form";
import { useTranslation } from "react-i18next";
import { toast } from "sonner";
import { AmountField } from "../../components/AmountField";
import { CONTROL_CLASS, FormField, PRIMARY_BUTTON, SECONDARY_BUTTON } from "../../components/FormField";
import { useCreateBudgetCategory } from "../../queries/budget";

interface CategoryDraft {
  name: string;
  target_cents: number | null;
}

export function AddCategoryForm({ groupId, onDone }: { groupId: number; onDone?: () => void }) {
  const { t } = useTranslation();
  const form = useForm<CategoryDraft>({ defaultValues: { name: "", target_cents: 0 } });
  const { errors } = form.formState;
  const create = useCreateBudgetCategory({
    onSuccess: (category) => {
      toast.success(t("budget.categoryAdded", { name: category.name }));
      form.reset({ name: "", target_cents: 0 });
      onDone?.();
    },
    onError: () => toast.error(t("budget.categoryAddFailed")),
  });
  const submit = form.handleSubmit(({ name, target_cents }) =>
    create.mutate({ group_id: groupId, name: name.trim(), target_cents: target_cents ?? 0 }),
  );
  return (
    <form noValidate onSubmit={submit} className="grid gap-3 sm:grid-cols-[minmax(0,2fr)_minmax(0,1fr)_auto] sm:items-start">
      <FormField label={t("budget.categoryName")} error={errors.name?.message}>
        {(control) => (
          <input
            {...control}
            autoFocus
            placeholder={t("budget.categoryNamePlaceholder")}
            className={CONTROL_CLASS}
            {...form.register("name", { validate: (value) => value.trim() !== "" || t("budget.nameRequired") })}
          />
        )}
      </FormField>
      <AmountField control={form.control} name="target_cents" label={t("budget.monthlyTarget")} requiredMessage={t("budget.targetRequired")} />
      <div className="flex gap-2 sm:pt-6">
        <button type="submit" disabled={create.isPending} className={PRIMARY_BUTTON}>
          {t("budget.saveCategory")}
        </button>
        {onDone && (
          <button type="button" onClick={onDone} className={SECONDARY_BUTTON}>
            {t("common.cancel")}
          </button>
        )}
      </div>
    </form>
  );
}
