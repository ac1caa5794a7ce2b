// Finished months seeded through the commands: rent and pay in each of the
// three months before this one and an account holding money, which the
// money and projects screens need before they offer anything.
import type { LodraSession } from "./lodra";
import { reply } from "./screens";

/** The 15th of the month `back` months before this one. */
export function monthsAgo(back: number): string {
  const date = new Date();
  date.setDate(15);
  date.setMonth(date.getMonth() - back);
  return `${date.getFullYear()}-${String(date.getMonth() + 1).padStart(2, "0")}-15`;
}

interface FinishedMonthsOptions {
  account: { name: string; account_type: string; balance_cents: number };
  /** The pay of each month. */
  payCents: number;
  /** What else to create before the account (more groups and categories). */
  beforeAccount?: () => Promise<void>;
  /** What else each month holds, after its rent. */
  eachMonth?: (back: number, date: string) => Promise<void>;
}

/** Rent of 1,500.00 and the pay in each of the last three finished months; the ids made. */
export async function seedFinishedMonths(app: LodraSession, options: FinishedMonthsOptions) {
  const call = <T>(command: string, args: Record<string, unknown>) => reply<T>(app, command, args);
  const housing = await call<{ id: number }>("create_budget_group", { name: "Housing" });
  const rent = await call<{ id: number }>("create_budget_category", { group_id: housing.id, name: "Rent", target_cents: 150000 });
  await options.beforeAccount?.();
  const account = await call<{ id: number }>("create_account", { name: options.account.name, institution: "Bank", account_type: options.account.account_type, currency: "CAD" });
  await call("update_account_balance", { id: account.id, balance_cents: options.account.balance_cents });
  const employer = await call<{ id: number }>("create_income_source", { name: "Employer", income_type: "employment" });
  for (const back of [1, 2, 3]) {
    const date = monthsAgo(back);
    await call("create_expense", { merchant: "Landlord", amount_cents: 150000, budget_category_id: rent.id, date, account_id: null });
    await options.eachMonth?.(back, date);
    await call("create_income_entry", { source_id: employer.id, amount_cents: options.payCents, date, account_id: null });
  }
  return { rentCategory: rent.id, account: account.id, employer: employer.id };
}
