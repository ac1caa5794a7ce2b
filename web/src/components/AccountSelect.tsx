// The optional account of an entry: "None" or one of the accounts. The value
// is the account's id as text ("" for none), as selects keep it.
import { useQuery } from "@tanstack/react-query";
import { forwardRef, type SelectHTMLAttributes } from "react";
import { useTranslation } from "react-i18next";
import { accountQueries } from "../queries/accounts";
import { CONTROL_CLASS } from "./FormField";

export const AccountSelect = forwardRef<HTMLSelectElement, SelectHTMLAttributes<HTMLSelectElement>>(function AccountSelect(props, ref) {
  const { t } = useTranslation();
  const accounts = useQuery(accountQueries.accounts());
  return (
    <select ref={ref} className={CONTROL_CLASS} {...props}>
      <option value="">{t("common.none")}</option>
      {accounts.data?.map((account) => (
        <option key={account.id} value={account.id}>
          {account.name}
        </option>
      ))}
    </select>
  );
});

/** The selected account's id, or null for none. */
export function accountIdOf(value: string): number | null {
  return value === "" ? null : Number(value);
}
