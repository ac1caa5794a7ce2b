// An account's four fields (name, institution, type, currency), shared by
// set-up and the Accounts screen's panel. The caller lays them out and owns
// the form and its submit.
import type { UseFormReturn } from "react-hook-form";
import { useTranslation } from "react-i18next";
import { CONTROL_CLASS, FormField } from "../../../components/FormField";
import type { NewAccount } from "../../../queries/accounts";
import { ACCOUNT_CURRENCIES, ACCOUNT_TYPES } from "../../choices";

const required = (message: string) => ({ validate: (value: string) => value.trim() !== "" || message });

export function AccountFields({ form, currencyHint }: { form: UseFormReturn<NewAccount>; currencyHint?: string }) {
  const { t } = useTranslation();
  const { errors } = form.formState;
  return (
    <>
      <FormField label={t("common.name")} error={errors.name?.message}>
        {(control) => <input {...control} placeholder={t("accounts.namePlaceholder")} className={CONTROL_CLASS} {...form.register("name", required(t("accounts.nameRequired")))} />}
      </FormField>
      <FormField label={t("accounts.institution")} error={errors.institution?.message}>
        {(control) => (
          <input {...control} placeholder={t("accounts.institutionPlaceholder")} className={CONTROL_CLASS} {...form.register("institution", required(t("accounts.institutionRequired")))} />
        )}
      </FormField>
      <FormField label={t("common.type")}>
        {(control) => (
          <select {...control} className={CONTROL_CLASS} {...form.register("account_type")}>
            {ACCOUNT_TYPES.map(([value, labelKey]) => (
              <option key={value} value={value}>
                {t(labelKey)}
              </option>
            ))}
          </select>
        )}
      </FormField>
      <FormField label={t("common.currency")} hint={currencyHint}>
        {(control) => (
          <select {...control} className={CONTROL_CLASS} {...form.register("currency")}>
            {ACCOUNT_CURRENCIES.map(([value, labelKey]) => (
              <option key={value} value={value}>
                {t(labelKey)}
              </option>
            ))}
          </select>
        )}
      </FormField>
    </>
  );
}
