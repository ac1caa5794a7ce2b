// What the retirement tests share: a profile with enough history for an
// outlook, the settings' fields and their Save buttons, and the headline the
// page's own model gives for a reply of get_retirement_input, an age and the
// resolved pensions.
import type { WebElement } from "selenium-webdriver";
import { currentPace, firstAchievedColumn, retirementOutlook, type Outlook, type Pensions } from "../../../web/src/models/retirement";
import type { RetirementInput } from "../../../web/src/records";
import { waitFor } from "./lodra";
import { monthBefore, money, type Screen } from "./screens";

/** The input labelled `label` and the Save button of its form. */
export async function settingField(screen: Screen, label: string): Promise<{ input: WebElement; save: WebElement }> {
  return waitFor(`the field "${label}"`, async () => {
    const found = await screen.app.driver.executeScript<WebElement[] | null>(
      `const label = [...document.querySelectorAll("label")].find((element) => element.textContent.trim() === arguments[0]);
       const input = label && document.getElementById(label.htmlFor);
       const save = input && [...input.closest("form").querySelectorAll("button[type=submit]")][0];
       return input && save ? [input, save] : null;`,
      label,
    );
    return found ? { input: found[0], save: found[1] } : null;
  });
}

/** Types `text` into the setting labelled `label` and presses its Save. */
export async function saveSetting(screen: Screen, label: string, text: string): Promise<void> {
  const { input, save } = await settingField(screen, label);
  await screen.fill(input, text);
  await save.click();
}

/** The outlook at the current pace over 30 years, and the headline the page shows for it. */
export function expectedOutlook(input: RetirementInput, age: number, pensions: Pensions): { outlook: Outlook; headline: string } {
  const outlook = retirementOutlook({ input, age, pensions, paceCents: currentPace(input), horizon: "30y" });
  const reached = firstAchievedColumn(outlook);
  const amount = money(outlook.tiers[1].monthlyCents);
  const expense = money(input.avg_monthly_expense_cents);
  const headline = reached
    ? `You spend ${expense}/mo today. Keep saving ${amount}/mo and you can retire at age ${reached.age} (in ${reached.years} years).`
    : `You spend ${expense}/mo today. At ${amount}/mo saved, you're not on track to retire within 30 years yet.`;
  return { outlook, headline };
}

type Call = <T = Record<string, unknown>>(command: string, args?: Record<string, unknown>) => Promise<T>;

/**
 * A chequing account of 5,000.00 and a TFSA of 40,000.00, and three finished
 * months of 1,800.00 rent against 4,000.00 income: enough history for an outlook.
 */
export async function seedRetirementProfile(call: Call): Promise<{ tfsa: number; group: number }> {
  const chequing = await call<{ id: number }>("create_account", { name: "Chequing", institution: "Bank", account_type: "chequing", currency: "CAD" });
  await call("update_account_balance", { id: chequing.id, balance_cents: 500000 });
  const tfsa = await call<{ id: number }>("create_account", { name: "TFSA", institution: "Bank", account_type: "tfsa", currency: "CAD" });
  await call("update_account_balance", { id: tfsa.id, balance_cents: 4000000 });
  const group = await call<{ id: number }>("create_budget_group", { name: "Home" });
  const rent = await call<{ id: number }>("create_budget_category", { group_id: group.id, name: "Rent", target_cents: 150000 });
  const source = await call<{ id: number }>("create_income_source", { name: "Employer", income_type: "employment" });
  for (const ago of [1, 2, 3]) {
    await call("create_expense", { merchant: "Landlord", amount_cents: 180000, budget_category_id: rent.id, date: `${monthBefore(ago)}-01`, account_id: null });
    await call("create_income_entry", { source_id: source.id, amount_cents: 400000, date: `${monthBefore(ago)}-15`, account_id: null });
  }
  return { tfsa: tfsa.id, group: group.id };
}
