// The income and recurring screens on the real program: figures against the
// core's replies; sources and entries created, edited and deleted; recurring
// expenses and income created, edited, paused and deleted. Screenshots light
// and dark are kept for a person to look at.
import { afterAll, afterEach, beforeAll, describe, expect, test } from "vitest";
import { formatCents } from "../../web/src/money";
import { LodraSession, waitFor } from "./support/lodra";
import { Screen } from "./support/screens";
import { dayOfMonth, month, passPicker, period, seedBudget, year, type SeededBudget } from "./support/seed";

let app: LodraSession;
let page: Screen;
let seeded: SeededBudget;

const money = (cents: number) => formatCents(cents, "en");
type Entry = { id: number; amount_cents: number; date: string; account_id: number | null };
type ExpenseTemplate = { id: number; merchant: string; amount_cents: number; day_of_month: number; is_active: boolean };
type IncomeTemplate = { id: number; source_id: number; amount_cents: number; day_of_month: number; is_active: boolean };
const entries = () => page.call<Entry[]>("get_income_entries_by_month", { year, month });
const expenseTemplates = () => page.call<ExpenseTemplate[]>("get_recurring_templates");
const incomeTemplates = () => page.call<IncomeTemplate[]>("get_recurring_income_templates");

beforeAll(async () => {
  app = await LodraSession.start();
  page = new Screen(app);
  await passPicker(page);
  seeded = await seedBudget(page);
});
afterEach(async (context) => {
  if (context.task.result?.state === "fail") await page.shot(`income-recurring-failed-${context.task.name.slice(0, 40).replace(/\W+/g, "-")}`);
});
afterAll(async () => app?.stop());

describe("income", () => {
  test("a source and an entry are created; money in equals the core's total", async () => {
    await page.go(`/spending/income?period=${period}`);
    await page.waitForText("No income recorded yet");
    await page.click("Add a source");
    await page.type("Name", "Acme payroll");
    await page.click("Save Source");
    await page.click("Add Entry");
    await page.click("Save Entry");
    await page.waitForText("Amount must be greater than $0");
    await page.type("Amount", "2500");
    await page.select("Account (optional)", String(seeded.account));
    await page.type("Date", dayOfMonth(2));
    await page.click("Save Entry");
    await waitFor("the entry", async () => (await entries()).some((e) => e.amount_cents === 250000 && e.account_id === seeded.account));
    const total = await page.call<{ total_cents: number }>("get_income_total", { year, month });
    expect(total.total_cents).toBe(250000);
    await waitFor("money in", async () => (await page.bodyText()).includes(`Money in${money(total.total_cents)}`));
    await page.waitForText("Chequing");
    await page.shot("income-light");
    await page.theme("dark");
    await page.shot("income-dark");
    await page.theme("light");
  });

  test("an entry is edited, then deleted after confirming", async () => {
    const [entry] = await entries();
    await page.click(/^Edit the entry from Acme payroll/);
    await page.type("Amount", "2600.50");
    await page.select("Account (optional)", "");
    await page.click("Save Entry");
    await waitFor("the edit", async () => (await entries()).some((e) => e.id === entry.id && e.amount_cents === 260050 && e.account_id === null));
    await page.waitForText("not linked");
    await page.click(/^Edit the entry from Acme payroll/);
    await page.click("Delete entry");
    await page.waitForText(`This ${money(260050)} from Acme payroll will be removed.`);
    await page.click("Delete entry", "[role=alertdialog]");
    await waitFor("the deletion", async () => (await entries()).length === 0);
  });

  test("a source is renamed", async () => {
    await page.click("Edit Acme payroll");
    await page.type("Name", "Acme Corp");
    await page.select("Type", "freelance");
    await page.click("Save Source");
    await waitFor("the rename", async () =>
      (await page.call<Array<{ name: string; income_type: string }>>("get_income_sources")).some((s) => s.name === "Acme Corp" && s.income_type === "freelance"),
    );
    await page.waitForText("Freelance");
  });
});

describe("recurring", () => {
  test("an expense template is created (day 32 refused), edited, paused and deleted", async () => {
    await page.go(`/spending/recurring?period=${period}`);
    await page.waitForText("Cinema pass");
    await page.click("Add Template");
    await page.type("Merchant", "Internet");
    await page.type("Amount", "65");
    await page.select("Category", String(seeded.rent));
    await page.type("Day of Month", "32");
    await page.click("Save Template");
    await page.waitForText("Day must be between 1 and 31");
    await page.type("Day of Month", "31");
    await page.click("Save Template");
    await waitFor("the template", async () => (await expenseTemplates()).some((t) => t.merchant === "Internet" && t.day_of_month === 31 && t.amount_cents === 6500));
    await page.waitForText("Day 31 of each month");
    const committed = (await expenseTemplates()).filter((t) => t.is_active).reduce((sum, t) => sum + t.amount_cents, 0);
    await page.waitForText(money(committed));

    await page.click("Edit Internet");
    await page.type("Amount", "70");
    await page.click("Save Template");
    await waitFor("the edit", async () => (await expenseTemplates()).some((t) => t.merchant === "Internet" && t.amount_cents === 7000));

    await page.click("Pause Internet");
    await waitFor("the pause", async () => (await expenseTemplates()).some((t) => t.merchant === "Internet" && !t.is_active));
    await page.click("Add Internet automatically");
    await waitFor("the resume", async () => (await expenseTemplates()).some((t) => t.merchant === "Internet" && t.is_active));

    await page.click("Delete Internet");
    await page.click("Delete", "[role=alertdialog]");
    await waitFor("the deletion", async () => !(await expenseTemplates()).some((t) => t.merchant === "Internet"));
    await page.waitForText("Successfully deleted");
  });

  test("an income template is created, paused and deleted", async () => {
    await page.click("Add Template");
    await page.click("Income", "[role=dialog]");
    await page.select("Source", String((await page.call<Array<{ id: number }>>("get_income_sources"))[0].id));
    await page.type("Amount", "1200");
    await page.type("Day of Month", "15");
    await page.click("Save Template");
    await waitFor("the template", async () => (await incomeTemplates()).some((t) => t.amount_cents === 120000 && t.day_of_month === 15));
    await page.waitForText("Across 1 income item added automatically");
    await page.shot("recurring-light");
    await page.theme("dark");
    await page.shot("recurring-dark");
    await page.theme("light");

    await page.click("Pause Acme Corp");
    await waitFor("the pause", async () => (await incomeTemplates()).every((t) => !t.is_active));
    await page.waitForText("Across 0 income items added automatically");
    await page.click("Delete Acme Corp");
    await page.click("Delete", "[role=alertdialog]");
    await waitFor("the deletion", async () => (await incomeTemplates()).length === 0);
  });
});
