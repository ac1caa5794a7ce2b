// The accounts money for a goal can sit in, as the project forms list them:
// asset accounts first, then cards, each as its name and institution.
import type { Account } from "../../../records";

export function accountsAssetsFirst(accounts: readonly Account[]): Account[] {
  const isCard = (account: Account) => account.account_type === "credit_card";
  return [...accounts.filter((account) => !isCard(account)), ...accounts.filter(isCard)];
}

export function accountLabel(account: Account): string {
  return account.institution.trim() === "" ? account.name : `${account.name} — ${account.institution}`;
}
