// Small seeded profiles for the screens' end-to-end tests: past the picker and
// set-up, with a budget, expenses, income and recurring templates made through
// the bridge, in the current month; and finished months of rent and pay,
// which the money and projects screens need before they offer anything.
import type { LodraSession } from "./lodra";
import { reply, type Screen } from "./screens";

const now = new Date();
export const year = now.getFullYear();
export const month = now.getMonth() + 1;
const pad = (value: number) => String(value).padStart(2, "0");
export const period = `${year}-${pad(month)}`;
export const dayOfMonth = (day: number) => `${period}-${pad(day)}`;

/** Opens the profile the program started with, as the picker would, without finishing set-up. */
export async function passPicker(page: Screen): Promise<void> {
  const id = await page.call<string>("get_active_dataset_id");
  await page.call("select_dataset", { dataset_id: id });
  await page.call("mark_picker_passed");
}

export interface SeededBudget {
  essentials: number;
  fun: number;
  groceries: number;
  rent: number;
  movies: number;
  account: number;
}

/** Two groups, three categories, one account, an overspent category and a recurring bill. */
export async function seedBudget(page: Screen): Promise<SeededBudget> {
  const essentials = (await page.call<{ id: number }>("create_budget_group", { name: "Essentials" })).id;
  const fun = (await page.call<{ id: number }>("create_budget_group", { name: "Fun" })).id;
  const category = async (group_id: number, name: string, target_cents: number) =>
    (await page.call<{ id: number }>("create_budget_category", { group_id, name, target_cents })).id;
  const groceries = await category(essentials, "Groceries", 50000);
  const rent = await category(essentials, "Rent", 150000);
  const movies = await category(fun, "Movies", 5000);
  const account = (await page.call<{ id: number }>("create_account", { name: "Chequing", institution: "Desjardins", account_type: "chequing", currency: "CAD" })).id;
  await page.call("create_expense", { merchant: "Metro", amount_cents: 60000, budget_category_id: groceries, date: dayOfMonth(1), account_id: account });
  await page.call("create_expense", { merchant: "Landlord", amount_cents: 150000, budget_category_id: rent, date: dayOfMonth(1), account_id: null });
  await page.call("create_recurring_template", { merchant: "Cinema pass", amount_cents: 2000, budget_category_id: movies, day_of_month: 1 });
  await page.call("complete_onboarding");
  return { essentials, fun, groceries, rent, movies, account };
}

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
