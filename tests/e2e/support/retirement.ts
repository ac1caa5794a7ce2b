// What the retirement tests share: the settings' fields and their Save
// buttons, and the headline the page's own model gives for a reply of
// get_retirement_input, an age and the resolved pensions.
import type { WebElement } from "selenium-webdriver";
import { currentPace, firstAchievedColumn, retirementOutlook, type Outlook, type Pensions } from "../../../web/src/models/retirement";
import type { RetirementInput } from "../../../web/src/records";
import { waitFor } from "./lodra";
import { money, type Screen } from "./screens";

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
