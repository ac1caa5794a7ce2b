// Today on the real program and a small seeded profile: every figure equals
// the reply of the same command read through the bridge; the month navigator
// moves them; amounts are masked from the rail; screenshots light, dark and
// French for a person to look at.
import { Key } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { LodraSession, waitFor } from "./support/lodra";
import { currentMonth, money, reply, Screen } from "./support/screens";

let app: LodraSession;
let screen: Screen;
const { year, month, period } = currentMonth();
const day = (value: number) => `${period}-${String(value).padStart(2, "0")}`;
const previous = month === 1 ? { year: year - 1, month: 12 } : { year, month: month - 1 };
const previousPeriod = `${previous.year}-${String(previous.month).padStart(2, "0")}`;

const call = <T = Record<string, unknown>>(command: string, args: Record<string, unknown> = {}) => reply<T>(app, command, args);

beforeAll(async () => {
  app = await LodraSession.start();
  screen = new Screen(app);
  await app.waitForBridge();
  await call("mark_picker_passed");
  const group = await call<{ id: number }>("create_budget_group", { name: "Everyday" });
  const groceries = await call<{ id: number }>("create_budget_category", { group_id: group.id, name: "Groceries", target_cents: 50000 });
  const transit = await call<{ id: number }>("create_budget_category", { group_id: group.id, name: "Transit", target_cents: 10000 });
  const account = await call<{ id: number }>("create_account", { name: "Chequing", institution: "Bank", account_type: "chequing", currency: "CAD" });
  await call("update_account_balance", { id: account.id, balance_cents: 250000 });
  await call("create_expense", { merchant: "Metro", amount_cents: 60000, budget_category_id: groceries.id, date: day(1), account_id: null });
  await call("create_expense", { merchant: "Bus pass", amount_cents: 4000, budget_category_id: transit.id, date: day(1), account_id: account.id });
  await call("create_expense", { merchant: "Corner store", amount_cents: 3000, budget_category_id: groceries.id, date: `${previousPeriod}-15`, account_id: null });
  const source = await call<{ id: number }>("create_income_source", { name: "Employer", income_type: "employment" });
  await call("create_income_entry", { source_id: source.id, amount_cents: 10000, date: day(1), account_id: null });
  await call("complete_onboarding");
});
afterAll(async () => app?.stop());

interface Summary {
  total_target_cents: number;
  total_spent_cents: number;
  remaining_cents: number;
}

describe("Today", () => {
  test("every figure is the reply of its command", async () => {
    await screen.open(`/?period=${period}`);
    const monthTitle = new Intl.DateTimeFormat("en-CA", { month: "long", year: "numeric" }).format(new Date(year, month - 1, 1));
    const summary = await call<Summary>("get_budget_summary", { year, month });
    const over = Math.round((summary.total_spent_cents / summary.total_target_cents) * 100 - 100);
    await screen.cardShows(`Budget Remaining — ${monthTitle}`, [
      money(summary.remaining_cents),
      `${over}% over`,
      `${money(summary.total_spent_cents)} spent of ${money(summary.total_target_cents)}`,
    ]);

    const income = await call<{ total_cents: number }>("get_income_total", { year, month });
    const spentShare = Math.round(Math.min((summary.total_spent_cents / income.total_cents) * 100, 999));
    await screen.cardShows("Cash flow", [
      money(income.total_cents),
      money(summary.total_spent_cents),
      money(income.total_cents - summary.total_spent_cents, { sign: "change" }),
      `${spentShare}% of what came in has been spent`,
    ]);

    const worth = await call<{ total_cents: number; cash_cents: number; investments_cents: number; assets_cents: number }>("get_current_net_worth");
    await screen.cardShows("Net worth", [money(worth.total_cents)]);
    await screen.cardShows("Cash", [money(worth.cash_cents)]);
    await screen.cardShows("Investments", [money(worth.investments_cents)]);
    await screen.cardShows("Assets", [money(worth.assets_cents)]);

    const latest = await call<{ merchant: string; amount_cents: number }>("get_latest_expense");
    await screen.waitForText(`· ${latest.merchant} · ${money(latest.amount_cents)}`);

    const top = await call<Array<{ name: string; spent_cents: number }>>("get_top_budget_categories", { year, month, limit: 5 });
    await screen.cardShows(
      `Top Categories by Spending — ${monthTitle}`,
      top.flatMap((category) => [category.name, money(category.spent_cents)]),
    );

    const yearly = await call<{ total_spent_cents: number }>("get_yearly_summary", { year });
    await screen.cardShows(`${year} Year to Date`, [money(yearly.total_spent_cents)]);

    const breakdown = await call<Array<{ category_name: string; spent_cents: number }>>("get_spending_breakdown", { year, month });
    const breakdownText = await app.driver.executeScript<string>(
      `const trigger = [...document.querySelectorAll("button[aria-expanded]")].find((b) => b.textContent.startsWith("Spending Breakdown"));
       trigger.scrollIntoView({ block: "nearest" });
       return trigger.parentElement.innerText;`,
    );
    for (const row of breakdown) expect(breakdownText).toContain(`${row.category_name}\n${money(row.spent_cents)}`);

    // The goals card reads a command another part of the program provides; where this
    // build lacks it, the card shows its own error and the screen goes on.
    const goals = await app.invoke("get_savings_projects_summary");
    if (goals.ok) {
      const value = goals.value as { active_project_count: number };
      if (value.active_project_count > 0) await screen.cardText("Saved toward goals");
    } else {
      await screen.cardShows("Saved toward goals", ["This couldn't be loaded."]);
    }
    await screen.shot("today-light");
  });

  test("the month navigator moves every figure, by button and by arrow key", async () => {
    await screen.open(`/?period=${period}`);
    const previousTitle = new Intl.DateTimeFormat("en-CA", { month: "long", year: "numeric" }).format(new Date(previous.year, previous.month - 1, 1));
    const shortPrevious = new Intl.DateTimeFormat("en-CA", { month: "short" }).format(new Date(previous.year, previous.month - 1, 1));
    const button = await waitFor("the previous-month button", async () => {
      const found = await app.driver.executeScript<import("selenium-webdriver").WebElement | null>(
        `return [...document.querySelectorAll("[role=group] button")].find((b) => b.textContent.trim() === arguments[0]) ?? null;`,
        shortPrevious,
      );
      return found;
    });
    await button.click();
    await waitFor("the previous month in the address", async () => new URL(await app.driver.getCurrentUrl()).search === `?period=${previousPeriod}`);
    const summary = await call<Summary>("get_budget_summary", previous);
    await screen.cardShows(`Budget Remaining — ${previousTitle}`, [money(summary.remaining_cents)]);
    // Right arrow on the navigator comes back.
    await (await app.driver.switchTo().activeElement()).sendKeys(Key.ARROW_RIGHT);
    await waitFor("the current month again", async () => new URL(await app.driver.getCurrentUrl()).search === `?period=${period}`);
  });

  test("amounts are masked from the rail; percentages stay", async () => {
    await screen.open(`/?period=${period}`);
    const summary = await call<Summary>("get_budget_summary", { year, month });
    const monthTitle = new Intl.DateTimeFormat("en-CA", { month: "long", year: "numeric" }).format(new Date(year, month - 1, 1));
    await screen.cardText(`Budget Remaining — ${monthTitle}`);
    await screen.click("Hide amounts");
    await waitFor("masked figures", async () => !(await screen.cardText(`Budget Remaining — ${monthTitle}`)).includes(money(summary.remaining_cents)));
    const masked = await screen.cardText(`Budget Remaining — ${monthTitle}`);
    expect(masked).toContain("•");
    expect(masked).toMatch(/\d+% over/);
    await screen.waitForText("· Amount hidden");
    await screen.shot("today-masked");
    await screen.click("Show amounts");
    await screen.waitForText(money(summary.remaining_cents));
  });

  test("dark and French screenshots", async () => {
    await screen.open(`/?period=${period}`, { theme: "dark" });
    await screen.waitForText("Budget Remaining");
    await screen.shot("today-dark");
    await screen.open(`/?period=${period}`, { theme: "light", "lodra:language": "fr" });
    await screen.waitForText("Budget restant");
    await screen.shot("today-fr");
    await screen.open(`/?period=${period}`, { "lodra:language": "en" });
  });
});
