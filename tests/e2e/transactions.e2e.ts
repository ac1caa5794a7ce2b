// Transactions on the real program and a small seeded profile: add, edit, an
// amount edited in place, search, sort, and three deleted at once; every
// figure checked against get_expenses read through the bridge. Screenshots
// light and dark.
import { Key } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { LodraSession, waitFor } from "./support/lodra";
import { currentMonth, money, reply, Screen } from "./support/screens";

let app: LodraSession;
let screen: Screen;
const { year, month, period } = currentMonth();
const day = (value: number) => `${period}-${String(value).padStart(2, "0")}`;
let groceriesId = 0;

interface Expense {
  id: number;
  merchant: string;
  amount_cents: number;
  budget_category_id: number;
  date: string;
}

const call = <T = Record<string, unknown>>(command: string, args: Record<string, unknown> = {}) => reply<T>(app, command, args);

const expenses = () => call<Expense[]>("get_expenses", { year, month });

/** The merchants of the table's rows, top to bottom. */
function merchants(): Promise<string[]> {
  return app.driver.executeScript<string[]>(
    `return [...document.querySelectorAll("[role=table] [role=row]")]
       .filter((row) => Number(row.getAttribute("aria-rowindex")) > 1)
       .sort((a, b) => Number(a.getAttribute("aria-rowindex")) - Number(b.getAttribute("aria-rowindex")))
       .map((row) => row.querySelectorAll("[role=cell]")[2].textContent.trim());`,
  );
}

beforeAll(async () => {
  app = await LodraSession.start();
  screen = new Screen(app);
  await app.waitForBridge();
  await call("mark_picker_passed");
  const group = await call<{ id: number }>("create_budget_group", { name: "Everyday" });
  groceriesId = (await call<{ id: number }>("create_budget_category", { group_id: group.id, name: "Groceries", target_cents: 50000 })).id;
  await call("create_budget_category", { group_id: group.id, name: "Eating out", target_cents: 20000 });
  const account = await call<{ id: number }>("create_account", { name: "Chequing", institution: "Bank", account_type: "chequing", currency: "CAD" });
  for (const [merchant, cents, date, accountId] of [
    ["Metro", 4512, day(1), account.id],
    ["Bakery", 850, day(1), null],
    ["Hydro", 9000, day(1), null],
    ["Cafe", 475, day(1), null],
  ] as const) {
    await call("create_expense", { merchant, amount_cents: cents, budget_category_id: groceriesId, date, account_id: accountId });
  }
  await call("complete_onboarding");
});
afterAll(async () => app?.stop());

describe("Transactions", () => {
  test("the month's rows, count and total are get_expenses", async () => {
    await screen.open(`/spending/transactions?period=${period}`);
    const rows = await expenses();
    await screen.waitForText(`${rows.length} expenses`);
    await screen.waitForText(money(rows.reduce((sum, row) => sum + row.amount_cents, 0)));
    expect((await merchants()).sort()).toEqual(rows.map((row) => row.merchant).sort());
    await screen.shot("transactions-light");
  });

  test("add an expense through the panel", async () => {
    await screen.click("Add Expense");
    await (await screen.dialogField("Merchant")).sendKeys("Pharmacy");
    await (await screen.dialogField("Amount")).sendKeys("23.40");
    await screen.fill(await screen.dialogField("Category"), String(groceriesId));
    await screen.click("Save Expense");
    await screen.waitForText('"Pharmacy" saved');
    const added = (await expenses()).find((row) => row.merchant === "Pharmacy");
    expect(added).toMatchObject({ amount_cents: 2340, budget_category_id: groceriesId });
    await screen.waitForText("5 expenses");
  });

  test("edit an expense from its row", async () => {
    await screen.click("Open Bakery");
    const merchant = await screen.dialogField("Merchant");
    await screen.fill(merchant, "Bakery Nord");
    await screen.click("Save Expense");
    await screen.waitForText("Expense updated");
    expect((await expenses()).map((row) => row.merchant)).toContain("Bakery Nord");
  });

  test("an amount edited in place", async () => {
    await screen.click("Amount: Metro");
    const field = await screen.control("Amount: Metro");
    await screen.fill(field, "47.25");
    await field.sendKeys(Key.ENTER);
    await waitFor("the new amount in the core", async () => (await expenses()).find((row) => row.merchant === "Metro")?.amount_cents === 4725);
    await screen.waitForText(money(4725));
  });

  test("search by merchant and sort by amount", async () => {
    const search = await screen.control("Search merchants");
    await screen.fill(search, "ME");
    await waitFor("only Metro", async () => JSON.stringify(await merchants()) === JSON.stringify(["Metro"]));
    await screen.waitForText("1 expense");
    await screen.fill(search, "");
    await waitFor("every row back", async () => (await merchants()).length === 5);
    const amountHeader = await waitFor("the amount header", () =>
      app.driver.executeScript<import("selenium-webdriver").WebElement | null>(
        `return [...document.querySelectorAll("[role=columnheader] button")].find((b) => b.textContent.startsWith("Amount")) ?? null;`,
      ),
    );
    await amountHeader.click();
    const byAmount = (await expenses()).sort((a, b) => b.amount_cents - a.amount_cents).map((row) => row.merchant);
    await waitFor("rows by amount, largest first", async () => JSON.stringify(await merchants()) === JSON.stringify(byAmount));
    await amountHeader.click();
    await waitFor("rows by amount, smallest first", async () => JSON.stringify(await merchants()) === JSON.stringify([...byAmount].reverse()));
  });

  test("three deleted at once", async () => {
    for (const merchant of ["Hydro", "Cafe", "Pharmacy"]) await screen.click(`Select ${merchant}`);
    await screen.waitForText("3 selected");
    await screen.shot("transactions-selected");
    await screen.click("Delete", "[role=region]");
    const dialog = "[role=alertdialog]";
    await screen.click("Delete", dialog);
    await screen.waitForText("3 expenses deleted");
    expect((await expenses()).map((row) => row.merchant).sort()).toEqual(["Bakery Nord", "Metro"]);
    await screen.waitForText("2 expenses");
  });

  test("dark", async () => {
    await screen.open(`/spending/transactions?period=${period}`, { theme: "dark" });
    await screen.waitForText("2 expenses");
    await screen.shot("transactions-dark");
    await screen.open(`/spending/transactions?period=${period}`, { theme: "light" });
  });

  test("another screen opens at the top of the main area", async () => {
    await screen.open(`/spending/transactions?period=${period}`);
    await screen.waitForText("Everything you spent in");
    // Room to scroll whatever the window's size, then scrolled down.
    const scrolled = await app.driver.executeScript<number>(
      `const main = document.getElementById("main-content");
       const room = document.createElement("div");
       room.style.height = "3000px";
       main.append(room);
       main.scrollTop = 1500;
       return main.scrollTop;`,
    );
    expect(scrolled).toBeGreaterThan(0);
    await screen.click("Budget", "nav[aria-label=Spending]");
    await screen.waitForPath("/spending/budget");
    expect(await app.driver.executeScript<number>(`return document.getElementById("main-content").scrollTop;`)).toBe(0);
  });

  test("an expense of an archived category: named and marked, and moved through the panel", async () => {
    const group = await call<{ id: number }>("create_budget_group", { name: "Home" });
    const utilities = await call<{ id: number }>("create_budget_category", { group_id: group.id, name: "Utilities", target_cents: 20000 });
    await call("create_expense", { merchant: "Hydro-Quebec", amount_cents: 9100, budget_category_id: utilities.id, date: day(1), account_id: null });
    await call("delete_budget_category", { id: utilities.id });
    await screen.open(`/spending/transactions?period=${period}`);
    await screen.waitForText("3 expenses");
    const rowText = () =>
      app.driver.executeScript<string>(
        `return [...document.querySelectorAll("[role=table] [role=row]")].find((row) => row.textContent.includes("Hydro-Quebec"))?.textContent ?? "";`,
      );
    await waitFor("the archived category's name on its row", async () => {
      const text = await rowText();
      return text.includes("Utilities") && text.includes("Archived") && !text.includes("Uncategorized");
    });
    await screen.shot("transactions-archived-category");

    // An amount typed in place opens the panel, which asks for a live category.
    await screen.click("Amount: Hydro-Quebec");
    const field = await screen.control("Amount: Hydro-Quebec");
    await screen.fill(field, "95.00");
    await field.sendKeys(Key.ENTER);
    await screen.waitForText(`"Utilities" is archived, so this expense can't be saved under it. Choose an active category.`);
    const category = await screen.dialogField("Category");
    expect(await category.getAttribute("value")).toBe("");
    expect(await (await screen.dialogField("Amount")).getAttribute("value")).toBe("95.00");
    await screen.shot("transactions-archived-category-panel");
    await screen.fill(category, String(groceriesId));
    await screen.click("Save Expense");
    await screen.waitForText("Expense updated");
    const moved = (await expenses()).find((row) => row.merchant === "Hydro-Quebec");
    expect(moved).toMatchObject({ amount_cents: 9500, budget_category_id: groceriesId });
  });
});
