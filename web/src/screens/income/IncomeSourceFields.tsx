// The income source form's fields: a required name and a type. Used by set-up
// and by the income screen's panel.
import type { useForm } from "react-hook-form";
import { useTranslation } from "react-i18next";
import { CONTROL_CLASS, FormField, PRIMARY_BUTTON } from "../../components/FormField";
import type { NewIncomeSource } from "../../queries/income";
import { INCOME_TYPES } from "../choices";
import { ChoiceOptions } from "../ChoiceOptions";
import { required } from "../formRules";

export function IncomeSourceFields({
  form,
  onSubmit,
  busy,
  submitLabel,
  autoFocus = false,
}: {
  form: ReturnType<typeof useForm<NewIncomeSource>>;
  onSubmit: (input: NewIncomeSource) => void;
  busy: boolean;
  submitLabel: string;
  autoFocus?: boolean;
}) {
  const { t } = useTranslation();
  return (
    <form noValidate onSubmit={form.handleSubmit((input) => onSubmit({ ...input, name: input.name.trim() }))} className="grid gap-3 sm:grid-cols-2">
      <FormField label={t("common.name")} error={form.formState.errors.name?.message}>
        {(control) => (
          <input {...control} autoFocus={autoFocus} placeholder={t("income.sourceNamePlaceholder")} className={CONTROL_CLASS} {...form.register("name", required(t("income.sourceNameRequired")))} />
        )}
      </FormField>
      <FormField label={t("common.type")}>
        {(control) => (
          <select {...control} className={CONTROL_CLASS} {...form.register("income_type")}>
            <ChoiceOptions list={INCOME_TYPES} />
          </select>
        )}
      </FormField>
      <div>
        <button type="submit" disabled={busy} className={PRIMARY_BUTTON}>
          {submitLabel}
        </button>
      </div>
    </form>
  );
}
