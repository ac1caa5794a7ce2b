// A form's date field: the labelled DateInput bound to a react-hook-form
// field holding "YYYY-MM-DD" or "". With `requiredMessage` the field must hold
// a real day; without it an empty field is fine, but text that is not a date
// is still refused.
import { Controller, type Control, type FieldPath, type FieldValues } from "react-hook-form";
import { useTranslation } from "react-i18next";
import { parseIsoDate } from "../dates";
import { DateInput } from "./DateInput";
import { CONTROL_CLASS, FormField } from "./FormField";

interface DateFieldProps<Form extends FieldValues> {
  control: Control<Form>;
  name: FieldPath<Form>;
  label: string;
  /** The message when no day is given; none for an optional date. */
  requiredMessage?: string;
}

export function DateField<Form extends FieldValues>({ control, name, label, requiredMessage }: DateFieldProps<Form>) {
  const { t } = useTranslation();
  return (
    <Controller
      control={control}
      name={name}
      rules={{
        validate: (value: string) =>
          requiredMessage === undefined || parseIsoDate(value ?? "") !== null || requiredMessage || t("validation.dateRequired"),
      }}
      render={({ field, fieldState }) => (
        <FormField label={label} error={fieldState.error?.message}>
          {(controlProps) => (
            <DateInput {...controlProps} value={field.value ?? ""} onChange={field.onChange} onBlur={field.onBlur} className={CONTROL_CLASS} />
          )}
        </FormField>
      )}
    />
  );
}
