// A form's money field: the labelled amount input bound to a react-hook-form
// field that must hold an amount above 0. An amount beyond the largest one is
// refused by the input itself (its message shows); the form cannot submit it.
import { Controller, type Control, type FieldPath, type FieldValues } from "react-hook-form";
import { useTranslation } from "react-i18next";
import { AmountInput } from "./AmountInput";
import { FormField } from "./FormField";

interface AmountFieldProps<Form extends FieldValues> {
  control: Control<Form>;
  name: FieldPath<Form>;
  label: string;
  /** The message when the amount is 0 or empty. */
  requiredMessage: string;
}

export function AmountField<Form extends FieldValues>({ control, name, label, requiredMessage }: AmountFieldProps<Form>) {
  const { t } = useTranslation();
  return (
    <Controller
      control={control}
      name={name}
      rules={{
        validate: (cents: number | null) => (cents !== null && cents > 0) || (cents === null ? t("amountInput.tooLarge") : requiredMessage),
      }}
      render={({ field, fieldState }) => (
        <FormField label={label}>
          {(controlProps) => (
            <AmountInput
              id={controlProps.id}
              value={field.value ?? 0}
              onValueChange={field.onChange}
              onBlur={field.onBlur}
              error={fieldState.error?.message}
            />
          )}
        </FormField>
      )}
    />
  );
}
