// Accounts on the real program and a small seeded profile: chequing, savings
// and a card; the card's balance typed in place (stored −500.00 shows 500.00,
// typing 450.00 stores −450.00); a USD account added through the panel splits
// the totals. Every figure is checked against get_accounts read through the
// bridge. Screenshots light, dark and French.
import { Key } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { LodraSession, waitFor } from "./support/lodra";
import { money, reply, Screen } from "./support/screens";

let app: LodraSession;
let screen: Screen;

interface Account {
  id: number;
  name: string;
  account_type: string;
  currency: string;
  balance_cents: number;
}

const call = <T = Record<string, unknown>>(command: string, args: Record<string, unknown> = {}) => reply<T>(app, command, args);
const accounts = () => call<Account[]>("get_accounts");

async function addAccount(name: string, account_type: string, balance_cents: number) {
  const created = await call<{ id: number }>("create_account", { name, institution: "Bank", account_type, currency: "CAD" });
  await call("update_account_balance", { id: created.id, balance_cents });
}

/** Assets minus the magnitude owed on cards, for one currency of the reply. */
function totalOf(list: readonly Account[], currency: string) {
  const mine = list.filter((account) => account.currency === currency);
  const assets = mine.filter((a) => a.account_type !== "credit_card").reduce((sum, a) => sum + a.balance_cents, 0);
  const owed = mine.filter((a) => a.account_type === "credit_card").reduce((sum, a) => sum + Math.abs(a.balance_cents), 0);
  return { assets, owed, total: assets - owed };
}

/** The figure shown under a label of the totals ("Owed on cards" → "$500.00"). */
function figure(label: string): Promise<string | null> {
  return app.driver.executeScript<string | null>(
    `const label = arguments[0];
     const found = [...document.querySelectorAll("main span")].find((span) => span.textContent.trim() === label);
     return found?.nextElementSibling?.textContent.trim() ?? null;`,
    label,
  );
}

/** An amount in another currency as the page's own formatter writes it, code appended. */
function pageMoney(cents: number, currency: string): Promise<string> {
  return app.driver.executeScript<string>(
    `const [text, currency] = arguments;
     return new Intl.NumberFormat("en-CA", { style: "currency", currency, currencyDisplay: "narrowSymbol" }).format(text) + " " + currency;`,
    (cents / 100).toFixed(2),
    currency,
  );
}

const waitForFigure = (label: string, expected: string) =>
  waitFor(`"${label}" showing ${expected}`, async () => (await figure(label)) === expected);

beforeAll(async () => {
  app = await LodraSession.start();
  screen = new Screen(app);
  await app.waitForBridge();
  await call("mark_picker_passed");
  await addAccount("Everyday", "chequing", 250000);
  await addAccount("Rainy day", "savings", 100000);
  await addAccount("Visa", "credit_card", -50000);
  await call("complete_onboarding");
});
afterAll(async () => app?.stop());

describe("Accounts", () => {
  test("the totals and the table are get_accounts", async () => {
    await screen.open("/wealth/accounts");
    const { assets, owed, total } = totalOf(await accounts(), "CAD");
    await waitForFigure("What your accounts add up to", money(total));
    expect(await figure("In cash and investments")).toBe(money(assets));
    expect(await figure("Owed on cards")).toBe(money(owed));
    expect(await screen.bodyText()).toContain("an expense linked to an account takes its amount out of the balance");
    const allocation = await screen.cardText("Allocation by type");
    expect(allocation).toContain(money(250000));
    expect(allocation).toContain(money(100000));
    // The core's "YYYY-MM-DD HH:MM:SS" UTC times read in WebKit: each balance set today says so.
    const updatedToday = await app.driver.executeScript<number>(
      `return [...document.querySelectorAll("main *")].filter((element) => element.children.length === 0 && element.textContent.trim() === "Updated today").length;`,
    );
    expect(updatedToday).toBe((await accounts()).length);
    // Each row's balance, a card's as what is owed.
    for (const account of await accounts()) {
      const shown = account.account_type === "credit_card" ? Math.abs(account.balance_cents) : account.balance_cents;
      expect((await (await screen.control(`Edit the balance of ${account.name}`)).getText()).trim()).toBe(money(shown));
    }
    await screen.shot("accounts-light");
  });

  test("a card stored at −500.00 shows 500.00; typing 450.00 stores −450.00", async () => {
    const edit = await screen.control("Edit the balance of Visa");
    expect((await edit.getText()).trim()).toBe(money(50000));
    await edit.click();
    const field = await screen.control("Edit the balance of Visa");
    await screen.fill(field, "450.00");
    await field.sendKeys(Key.ENTER);
    await waitFor("the card stored negative", async () => (await accounts()).find((a) => a.name === "Visa")?.balance_cents === -45000);
    const { owed, total } = totalOf(await accounts(), "CAD");
    await waitForFigure("Owed on cards", money(owed));
    await waitForFigure("What your accounts add up to", money(total));
  });

  test("a USD account added through the panel splits the totals", async () => {
    await screen.click("Add an account");
    await (await screen.dialogField("Name")).sendKeys("US chequing");
    await (await screen.dialogField("Institution")).sendKeys("Chase");
    await screen.fill(await screen.dialogField("Currency"), "USD");
    await screen.click("Save Account");
    await waitFor("the account in the core", async () => (await accounts()).some((a) => a.currency === "USD"));
    const usd = (await accounts()).find((a) => a.currency === "USD")!;
    await screen.click("Edit the balance of US chequing");
    const field = await screen.control("Edit the balance of US chequing");
    await screen.fill(field, "700");
    await field.sendKeys(Key.ENTER);
    await waitFor("the USD balance stored", async () => (await accounts()).find((a) => a.id === usd.id)?.balance_cents === 70000);
    await screen.waitForText("There is no exchange rate anywhere in Lodra");
    const list = await accounts();
    await waitForFigure("In CAD", await pageMoney(totalOf(list, "CAD").total, "CAD"));
    // The code names the currency, so the symbol is the bare "$" (never "US$ … USD").
    await waitForFigure("In USD", `${money(totalOf(list, "USD").total)} USD`);
    expect(await screen.bodyText()).not.toContain("What your accounts add up to");
    await screen.shot("accounts-two-currencies");
  });

  test("deleting an account that a goal earmarks shows the core's refusal and keeps it", async () => {
    const rainyDay = (await accounts()).find((a) => a.name === "Rainy day")!;
    const project = await call<{ id: number }>("create_project", { name: "Trip", target_cents: 300000 });
    await call("create_project_contribution", { project_id: project.id, account_id: rainyDay.id, amount_cents: 40000, date: new Date().toISOString().slice(0, 10) });
    const refusal = await app.invoke("delete_account", { id: rainyDay.id });
    expect(refusal.ok).toBe(false);
    const message = (refusal as { error: { message: string } }).error.message;
    await screen.open("/wealth/accounts");
    await screen.waitForText("set aside");
    await screen.click("Actions for Rainy day");
    await screen.click("Delete account", "[role=menu]");
    await screen.click("Delete account", "[role=alertdialog]");
    await screen.waitForText(message);
    expect((await accounts()).some((a) => a.id === rainyDay.id)).toBe(true);
  });

  test("dark and French", async () => {
    await screen.open("/wealth/accounts", { theme: "dark" });
    await screen.waitForText("In USD");
    await screen.shot("accounts-dark");
    await screen.open("/wealth/accounts", { theme: "light", "lodra:language": "fr" });
    await screen.waitForText("Passif");
    await screen.shot("accounts-french");
    await screen.open("/wealth/accounts", { "lodra:language": "en" });
  });
});
