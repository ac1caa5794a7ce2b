// Small seeded profiles for the screens' end-to-end tests: past the picker and
// set-up, with a budget, expenses, income and recurring templates made through
// the bridge, in the current month.
import type { Screen } from "./screens";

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
