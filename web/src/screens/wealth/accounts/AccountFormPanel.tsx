// "Add an account" and "Edit account": name, institution, type and currency.
// The balance is not part of the form: it is typed in place in the table. A
// failed save keeps the panel open with what was typed.
import { useEffect } from "react";
import { useForm } from "react-hook-form";
import { useTranslation } from "react-i18next";
import { toast } from "sonner";
import { CONTROL_CLASS, FormField, PRIMARY_BUTTON, SECONDARY_BUTTON } from "../../../components/FormField";
import { SlideOverPanel } from "../../../components/SlideOverPanel";
import { useCreateAccount, useUpdateAccount, type NewAccount } from "../../../queries/accounts";
import type { Account } from "../../../records";
import { ACCOUNT_CURRENCIES, ACCOUNT_TYPES } from "../../choices";

const BLANK: NewAccount = { name: "", institution: "", account_type: "chequing", currency: "CAD" };

const required = (message: string) => ({ validate: (value: string) => value.trim() !== "" || message });

interface AccountFormPanelProps {
  open: boolean;
  onClose: () => void;
  /** The account to edit; absent to add one. */
  account?: Account;
}

export function AccountFormPanel({ open, onClose, account }: AccountFormPanelProps) {
  const { t } = useTranslation();
  const form = useForm<NewAccount>({ defaultValues: BLANK });
  const { errors } = form.formState;
  useEffect(() => {
    if (open) form.reset(account ? { name: account.name, institution: account.institution, account_type: account.account_type, currency: account.currency } : BLANK);
  }, [open, account, form]);

  const handlers = {
    onSuccess: () => {
      toast.success(t("toast.saveSuccess"));
      onClose();
    },
    onError: () => toast.error(t("toast.saveFailed")),
  };
  const create = useCreateAccount(handlers);
  const update = useUpdateAccount(handlers);
  const busy = create.isPending || update.isPending;

  const submit = form.handleSubmit((input) => {
    const cleaned = { ...input, name: input.name.trim(), institution: input.institution.trim() };
    if (account) update.mutate({ id: account.id, ...cleaned });
    else create.mutate(cleaned);
  });

  return (
    <SlideOverPanel
      open={open}
      onOpenChange={(next) => !next && onClose()}
      title={t(account ? "accounts.editAccount" : "accounts.addAccount")}
      description={t(account ? "accounts.editAccountDescription" : "accounts.addAccountDescription")}
    >
      <form noValidate onSubmit={submit} className="flex flex-col gap-4">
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
        <FormField label={t("common.currency")} hint={t("accounts.currencyNote")}>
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
        <div className="flex justify-end gap-2">
          <button type="button" onClick={onClose} className={SECONDARY_BUTTON}>
            {t("common.cancel")}
          </button>
          <button type="submit" disabled={busy} className={PRIMARY_BUTTON}>
            {t("accounts.saveAccount")}
          </button>
        </div>
      </form>
    </SlideOverPanel>
  );
}
