// Where to put your money on the real program: a new profile is told how far
// along its three months are; with three finished months every figure equals the reply of get_financial_health_detail
// read through the bridge; the cushion target refuses 25 and saves 24;
// screenshots light, dark and French for a person to look at.
import { Key } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { LodraSession, waitFor } from "./support/lodra";
import { money, reply, Screen } from "./support/screens";
import { seedFinishedMonths } from "./support/seed";

let app: LodraSession;
let screen: Screen;
const PATH = "/wealth/where-to-put-your-money";
const TARGET_LABEL = "Months of spending to aim for";

const call = <T = Record<string, unknown>>(command: string, args: Record<string, unknown> = {}) => reply<T>(app, command, args);

interface Detail {
  emergency_fund: { coverage_months: number; target_months: number };
  savings: { savings_rate_percent: number; avg_monthly_surplus_cents: number };
  figures: { liquid_savings_cents: number; avg_monthly_expenses_cents: number; expense_month_count: number };
  waterfall: { current_step: string };
  top_discretionary_categories: Array<{ category_name: string; avg_monthly_spend_cents: number }>;
}

beforeAll(async () => {
  app = await LodraSession.start();
  screen = new Screen(app);
  await app.waitForBridge();
  await call("mark_picker_passed");
  await call("complete_onboarding");
});
afterAll(async () => app?.stop());

describe("Where to put your money before any finished month", () => {
  test("says how far along the three months are", async () => {
    await screen.open(PATH);
    const detail = await call<Detail & { data_sufficient: boolean }>("get_financial_health_detail");
    expect(detail.data_sufficient).toBe(false);
    await screen.waitForText("Come back in a couple of months");
    await screen.waitForText(`You have ${detail.figures.expense_month_count} so far.`);
    await screen.waitForText(`${Math.min(detail.figures.expense_month_count, 3)} of 3 months`);
  });
});

async function seedThreeFinishedMonths() {
  let restaurants = 0;
  await seedFinishedMonths(app, {
    account: { name: "Chequing", account_type: "chequing", balance_cents: 512345 },
    payCents: 230000,
    beforeAccount: async () => {
      const fun = await call<{ id: number }>("create_budget_group", { name: "Going out" });
      restaurants = (await call<{ id: number }>("create_budget_category", { group_id: fun.id, name: "Restaurants", target_cents: 40000 })).id;
    },
    eachMonth: async (back, date) => {
      await call("create_expense", { merchant: "Bistro", amount_cents: 30000 + back * 1000, budget_category_id: restaurants, date, account_id: null });
    },
  });
}

describe("Where to put your money", () => {
  beforeAll(seedThreeFinishedMonths);

  test("every figure is the reply of its command", async () => {
    await screen.open(PATH);
    const detail = await call<Detail>("get_financial_health_detail");
    expect(detail.figures.expense_month_count).toBe(3);
    const fund = detail.emergency_fund;
    await screen.cardShows("Your savings cushion", [
      fund.coverage_months >= 12 ? "More than 12 months" : `${fund.coverage_months.toFixed(1)} months`,
      `you're aiming for ${fund.target_months} months`,
      `${money(detail.figures.liquid_savings_cents)} in chequing and savings, against ${money(detail.figures.avg_monthly_expenses_cents)} of spending in a typical month.`,
      "Worked out from your 3 completed months.",
    ]);
    await screen.cardShows("What you're able to save", [
      `${Math.round(detail.savings.savings_rate_percent)}%`,
      `about ${money(detail.savings.avg_monthly_surplus_cents)} left over in a typical month`,
      ...detail.top_discretionary_categories.flatMap((category) => [category.category_name, `${money(category.avg_monthly_spend_cents)} / mo`]),
    ]);
    expect(detail.top_discretionary_categories.map((category) => category.category_name)).toEqual(["Restaurants"]);
    const steps: Record<string, string> = {
      build_emergency_fund: "Build emergency fund",
      pay_high_interest_debt: "Pay down high-interest debt",
      contribute_registered_accounts: "Contribute to registered accounts (TFSA/RRSP/FHSA)",
      invest_surplus: "Invest your surplus",
    };
    const order = await screen.cardShows("Your order of operations", ["You're here"]);
    expect(order).toMatch(new RegExp(`${steps[detail.waterfall.current_step].replace(/[()/]/g, "\\$&")}\\s*You're here`));
    await screen.shot("money-light");
  });

  test("the cushion target refuses 25 and saves 24", async () => {
    await screen.open(PATH);
    await screen.click(TARGET_LABEL);
    const field = await app.driver.switchTo().activeElement();
    await field.sendKeys(Key.BACK_SPACE, Key.BACK_SPACE, "25", Key.ENTER);
    await screen.waitForText("Enter a whole number between 1 and 24");
    expect((await call<Detail>("get_financial_health_detail")).emergency_fund.target_months).toBe(6);

    await field.sendKeys(Key.BACK_SPACE, Key.BACK_SPACE, "24", Key.ENTER);
    await screen.waitForText("Emergency fund target updated");
    await waitFor("the stored target", async () => (await call<Detail>("get_financial_health_detail")).emergency_fund.target_months === 24);
    await screen.cardShows("Your savings cushion", ["you're aiming for 24 months"]);
    await waitFor("focus back on the target", async () =>
      app.driver.executeScript<boolean>("return document.activeElement?.getAttribute('aria-label') === arguments[0];", TARGET_LABEL),
    );
  });

  test("amounts are masked from the rail", async () => {
    await screen.open(PATH);
    const detail = await call<Detail>("get_financial_health_detail");
    const liquid = money(detail.figures.liquid_savings_cents);
    await screen.cardShows("Your savings cushion", [liquid]);
    await screen.click("Hide amounts");
    await waitFor("masked amounts", async () => !(await screen.cardText("Your savings cushion")).includes(liquid));
    expect(await screen.cardText("What you're able to save")).not.toContain(money(detail.savings.avg_monthly_surplus_cents));
    await screen.shot("money-masked");
    await screen.click("Show amounts");
    await screen.waitForText(liquid);
  });

  test("dark and French screenshots", async () => {
    await screen.open(PATH, { theme: "dark" });
    await screen.waitForText("Your savings cushion");
    await screen.shot("money-dark");
    await screen.open(PATH, { theme: "light", "lodra:language": "fr" });
    await screen.waitForText("Votre coussin d'épargne");
    await screen.shot("money-fr");
    await screen.open(PATH, { "lodra:language": "en" });
  });
});
