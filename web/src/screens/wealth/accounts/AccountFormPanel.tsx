// "Add an account" and "Edit account": name, institution, type and currency.
// The balance is not part of the form: it is typed in place in the table. A
// failed save keeps the panel open with what was typed.
import { useEffect } from "react";
import { useForm } from "react-hook-form";
import { useTranslation } from "react-i18next";
import { toast } from "sonner";
import { PRIMARY_BUTTON, SECONDARY_BUTTON } from "../../../components/FormField";
import { SlideOverPanel } from "../../../components/SlideOverPanel";
import { useCreateAccount, useUpdateAccount, type NewAccount } from "../../../queries/accounts";
import type { Account } from "../../../records";
import { AccountFields } from "./AccountFields";

const BLANK: NewAccount = { name: "", institution: "", account_type: "chequing", currency: "CAD" };

interface AccountFormPanelProps {
  open: boolean;
  onClose: () => void;
  /** The account to edit; absent to add one. */
  account?: Account;
}

export function AccountFormPanel({ open, onClose, account }: AccountFormPanelProps) {
  const { t } = useTranslation();
  const form = useForm<NewAccount>({ defaultValues: BLANK });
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
        <AccountFields form={form} currencyHint={t("accounts.currencyNote")} />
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
