// Retirement on the real program and a local profile (no profile document, so
// no birth date): the age field asks for an age, a refused age shows the
// core's message under it; once saved, the headline and the matrix are the
// page's model run on get_retirement_input; a pension and a tax rate are
// saved, and the tax rate cleared; the savings control moves by arrow keys.
// Screenshots light, dark and French.
import { Key, type WebElement } from "selenium-webdriver";
import { afterAll, beforeAll, expect, test } from "vitest";
import { resolvePensions } from "../../web/src/models/retirement";
import type { RetirementInput } from "../../web/src/records";
import { LodraSession, waitFor } from "./support/lodra";
import { expectedOutlook, saveSetting, seedRetirementProfile } from "./support/retirement";
import { money, reply, Screen } from "./support/screens";

let app: LodraSession;
let screen: Screen;
const call = <T = Record<string, unknown>>(command: string, args: Record<string, unknown> = {}) => reply<T>(app, command, args);

beforeAll(async () => {
  app = await LodraSession.start();
  screen = new Screen(app);
  await app.waitForBridge();
  await call("mark_picker_passed");
  await seedRetirementProfile(call);
  await call("complete_onboarding");
});
afterAll(async () => app?.stop());

test("a local profile gives its age; the outlook is the model on the reply; settings saved and cleared", async () => {
  await screen.open("/insights/retirement");
  await screen.waitForText("Set your age to see your retirement outlook");

  await saveSetting(screen, "Your age", "12");
  await screen.waitForText("Age must be between 18 and 100");
  await saveSetting(screen, "Your age", "40");
  await waitFor("the age saved", async () => (await call<number | null>("get_retirement_age_override")) === 40);

  const input = await call<RetirementInput>("get_retirement_input");
  const pensions = resolvePensions(
    { governmentPensionCents: null, employerPensionCents: null, employerPensionStartAge: null, taxRatePercent: null, ageOverride: 40 },
    null,
  );
  const { outlook, headline } = expectedOutlook(input, 40, pensions);
  await screen.waitForText(headline);
  const body = await screen.bodyText();
  for (const column of outlook.columns) expect(body).toContain(`Age ${column.age}`);
  expect(body).toContain(money(outlook.columns[0].neededTodayCents));
  expect(body).toContain(money(outlook.tiers[1].cells[5].projectedTodayCents));
  await screen.shot("retirement-light");

  // The savings control moves by arrow keys and "Back to my pace" returns.
  const slider = await app.driver.findElement({ css: "input[type=range]" });
  await slider.sendKeys(Key.ARROW_RIGHT);
  await screen.waitForText("(exploring)");
  await screen.click("Back to my pace");
  await screen.waitForText("(current pace)");

  await saveSetting(screen, "Government pension, a year", "12000");
  await waitFor("the pension saved", async () => (await call<number | null>("get_retirement_pension_cents")) === 1200000);
  await saveSetting(screen, "Tax rate on retirement income", "15");
  await waitFor("the tax rate saved", async () => (await call<number | null>("get_retirement_pension_tax_rate_percent")) === 15);
  const estimate = await waitFor("the estimate button", () =>
    app.driver.executeScript<WebElement | null>(
      `return [...document.querySelectorAll("button")].find((button) => button.textContent.startsWith("Use our estimate")) ?? null;`,
    ),
  );
  await estimate.click();
  await waitFor("the tax rate cleared", async () => (await call<number | null>("get_retirement_pension_tax_rate_percent")) === null);
  await screen.waitForText("No tax applied");

  await screen.open("/insights/retirement", { theme: "dark" });
  await screen.waitForText("Your assumptions");
  await screen.shot("retirement-dark");
  await screen.open("/insights/retirement", { theme: "light", "lodra:language": "fr" });
  await screen.waitForText("Vos hypothèses");
  await screen.shot("retirement-fr");
  await screen.open("/insights/retirement", { "lodra:language": "en" });
});
