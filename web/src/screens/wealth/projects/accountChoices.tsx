// The accounts money for a goal can sit in, as the project forms list them:
// asset accounts first, then cards, each as its name and institution.
import { useQuery } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { accountQueries } from "../../../queries/accounts";
import type { Account } from "../../../records";

export function accountsAssetsFirst(accounts: readonly Account[]): Account[] {
  const isCard = (account: Account) => account.account_type === "credit_card";
  return [...accounts.filter((account) => !isCard(account)), ...accounts.filter(isCard)];
}

export function accountLabel(account: Account): string {
  return account.institution.trim() === "" ? account.name : `${account.name} — ${account.institution}`;
}

/** The options of a select of holding accounts, "None" first. */
export function HoldingAccountOptions() {
  const { t } = useTranslation();
  const accounts = useQuery(accountQueries.accounts());
  return (
    <>
      <option value="">{t("common.none")}</option>
      {accountsAssetsFirst(accounts.data ?? []).map((account) => (
        <option key={account.id} value={account.id}>
          {accountLabel(account)}
        </option>
      ))}
    </>
  );
}
