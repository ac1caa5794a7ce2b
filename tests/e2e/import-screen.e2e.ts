// The import screen in the real window against a fake Bedrock: a statement
// chosen through the real GTK file dialog is read with its progress, the
// review holds a duplicate (left out), a low-confidence merchant group
// (categorised once), a proposed category (created) and an unreadable line
// (typed in); the added expenses equal get_expenses and are the rows of
// Transactions. A screenshot held on the display's real clipboard (xclip) and
// pasted with Ctrl+V is read the same way; a GIF there is refused before any
// command. A review left unfinished is offered back after the program
// restarts. Screenshots light, dark and French.
//
// Dropping a file is not driven here: under X11 a drop is the XDND exchange
// between a drag source and the window, and xdotool only moves the pointer
// and presses buttons; no drag source runs on the test display.
import fs from "node:fs";
import path from "node:path";
import { Key } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { FakeBedrock, startWithFakeAi } from "./support/fake_bedrock";
import { throughFileDialog, withClipboard } from "./support/file_dialog";
import { LodraSession, Profile, waitFor } from "./support/lodra";
import { currentMonth, money, reply, Screen } from "./support/screens";

const fake = new FakeBedrock();
const profile = new Profile();
let app: LodraSession;
let screen: Screen;
const { year, month, period } = currentMonth();
const day = (value: number) => `${period}-${String(value).padStart(2, "0")}`;
const ids = { groceries: 0, transport: 0 };

interface Expense {
  merchant: string;
  amount_cents: number;
  budget_category_id: number;
  date: string;
}

const call = <T = Record<string, unknown>>(command: string, args: Record<string, unknown> = {}) => reply<T>(app, command, args);

/** The model's answer for a statement, as the fake sends it. */
const statement = (transactions: unknown[], unreadable: string[] = []) =>
  "```json\n" + JSON.stringify({ transactions, unreadable }) + "\n```";

/** Pastes a small PNG on the page as Ctrl+V would, through the page's clipboard event. */
async function pasteScreenshot(): Promise<void> {
  await app.driver.executeScript(`
    const bytes = Uint8Array.from([137, 80, 78, 71, 13, 10, 26, 10, 1, 2, 3, 4]);
    const data = new DataTransfer();
    data.items.add(new File([bytes], "shot.png", { type: "image/png" }));
    document.body.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));`);
}

/** A one-pixel PNG: what a statement picture is, as far as checking it goes. */
const onePixelPng = Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==", "base64");

/** The merchants and amounts of Transactions' rows. */
function transactionRows(): Promise<Array<{ merchant: string; amount: string }>> {
  return app.driver.executeScript(
    `return [...document.querySelectorAll("[role=table] [role=row]")]
       .filter((row) => Number(row.getAttribute("aria-rowindex")) > 1)
       .map((row) => ({ merchant: row.querySelectorAll("[role=cell]")[2].textContent.trim(), amount: row.innerText }));`,
  );
}

async function fillIn(selector: string, value: string, within = "body"): Promise<void> {
  const field = await app.driver.executeScript<import("selenium-webdriver").WebElement>(
    "return document.querySelector(arguments[1]).querySelector(arguments[0]);",
    selector,
    within,
  );
  await screen.fill(field, value);
}

beforeAll(async () => {
  app = await startWithFakeAi(fake, profile);
  screen = new Screen(app);
  await call("mark_picker_passed");
  const group = await call<{ id: number }>("create_budget_group", { name: "Everyday" });
  ids.groceries = (await call<{ id: number }>("create_budget_category", { group_id: group.id, name: "Groceries", target_cents: 50000 })).id;
  ids.transport = (await call<{ id: number }>("create_budget_category", { group_id: group.id, name: "Transport", target_cents: 10000 })).id;
  await call("create_expense", { merchant: "Corner Store", amount_cents: 1250, budget_category_id: ids.groceries, date: day(1), account_id: null });
  await call("complete_onboarding");
});
afterAll(async () => {
  await app?.stop();
  await fake.close();
});

describe("statement import", () => {
  test("a statement chosen through the file dialog is read, reviewed and added; the expenses are what was reviewed", async () => {
    fake.answers.push(
      statement(
        [
          { merchant: "Corner Store", amount_cents: 1250, date: day(1), suggested_category_id: ids.groceries, confidence: 0.95 },
          { merchant: "Bakery", amount_cents: 800, date: day(2), suggested_category_id: ids.groceries, confidence: 0.9 },
          { merchant: "Uber", amount_cents: 900, date: day(3), suggested_category_id: null, confidence: 0.4 },
          { merchant: "UBER ", amount_cents: 1100, date: day(4), suggested_category_id: null, confidence: 0.3 },
          { merchant: "Pet Palace", amount_cents: 2500, date: day(5), suggested_category_id: null, confidence: 0, propose_category: { name: "Pets", group_name: "Animals" } },
        ],
        ["AMZN MKTP 12.00"],
      ),
    );
    await screen.open("/import");
    await screen.waitForText("Drop your statement here");
    await screen.shot("import-choose-light");
    const chosen = path.join(profile.root, "statement.png");
    fs.writeFileSync(chosen, onePixelPng);
    await throughFileDialog(app, () => app.driver.findElement({ css: "main [role=button][aria-labelledby]" }).click(), { path: chosen });
    await screen.waitForText("5 transactions found");
    // The statement the model was sent is the chosen file.
    expect(JSON.stringify(fake.converse.at(-1))).toContain(onePixelPng.toString("base64"));
    await screen.waitForText("2 already sorted. 3 need a look from you.");
    await screen.waitForText("1 likely duplicate found — unchecked.");
    await screen.waitForText("2 × Uber — categorize once");
    await screen.waitForText("Give every transaction you're adding a category first.");
    await screen.shot("import-review-light");

    await fillIn("select", String(ids.transport), "[data-merchant-group='uber']");
    await screen.click("Use this for all 2");
    await screen.click("Create category");
    await screen.waitForText('Category "Pets" created');

    const line = "[data-unreadable-line='0']";
    await fillIn("input[aria-label='Merchant']", "Amazon", line);
    await fillIn("input[aria-label='Amount']", "12.00", line);
    await fillIn("select", String(ids.groceries), line);
    await fillIn("input[aria-label='Date']", day(6), line);
    // The toast sits over the bottom-right corner, where the button is, until it goes.
    await screen.waitForNoText('Category "Pets" created');
    await screen.click("Add 5 transactions");
    await screen.waitForText("Added to your spending");
    await screen.waitForText("5 transactions · across 3 categories");
    await screen.waitForText(money(800 + 900 + 1100 + 2500 + 1200));
    await screen.shot("import-done-light");

    const categories = await call<Array<{ id: number; name: string }>>("get_all_budget_categories");
    const pets = categories.find((category) => category.name === "Pets")!.id;
    const stored = (await call<Expense[]>("get_expenses", { year, month })).map(({ merchant, amount_cents, budget_category_id, date }) => ({
      merchant,
      amount_cents,
      budget_category_id,
      date,
    }));
    expect(stored.filter((row) => row.merchant === "Corner Store")).toHaveLength(1);
    expect(stored.filter((row) => row.merchant !== "Corner Store").sort((a, b) => a.date.localeCompare(b.date))).toEqual([
      { merchant: "Bakery", amount_cents: 800, budget_category_id: ids.groceries, date: day(2) },
      { merchant: "Uber", amount_cents: 900, budget_category_id: ids.transport, date: day(3) },
      { merchant: "UBER", amount_cents: 1100, budget_category_id: ids.transport, date: day(4) },
      { merchant: "Pet Palace", amount_cents: 2500, budget_category_id: pets, date: day(5) },
      { merchant: "Amazon", amount_cents: 1200, budget_category_id: ids.groceries, date: day(6) },
    ]);

    // Transactions shows the same rows.
    await screen.open(`/spending/transactions?period=${period}`);
    await screen.waitForText(`${stored.length} expenses`);
    await screen.waitForText(money(stored.reduce((sum, row) => sum + row.amount_cents, 0)));
    const rows = await transactionRows();
    expect(rows.map((row) => row.merchant).sort()).toEqual(stored.map((row) => row.merchant).sort());
    for (const expense of stored) expect(rows.find((row) => row.merchant === expense.merchant)?.amount).toContain(money(expense.amount_cents));
  });

  test("a screenshot on the real clipboard, pasted with Ctrl+V, is read and added", async () => {
    fake.answers.push(statement([{ merchant: "Gas Bar", amount_cents: 3000, date: day(8), suggested_category_id: ids.transport, confidence: 0.97 }]));
    await screen.open("/import");
    await screen.waitForText("Drop your statement here");
    await withClipboard(onePixelPng, "image/png", async () => {
      await app.driver.findElement({ css: "body" }).sendKeys(Key.chord(Key.CONTROL, "v"));
      await screen.waitForText("1 transaction found");
    });
    expect(JSON.stringify(fake.converse.at(-1))).toContain(onePixelPng.toString("base64"));
    await screen.click("Add 1 transaction");
    await screen.waitForText("Added to your spending");
    expect((await call<Expense[]>("get_expenses", { year, month })).filter((row) => row.merchant === "Gas Bar")).toEqual([
      expect.objectContaining({ amount_cents: 3000, budget_category_id: ids.transport, date: day(8) }),
    ]);
  });

  test("Ctrl+V with a GIF on the real clipboard is refused before any command", async () => {
    await screen.open("/import");
    await screen.waitForText("Drop your statement here");
    const asked = fake.requests.length;
    const pastesBefore = profile.logMessages().filter((message) => message.startsWith("Saved clipboard import image")).length;
    const gif = Buffer.from("R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7", "base64");
    await withClipboard(gif, "image/gif", async () => {
      await app.driver.findElement({ css: "body" }).sendKeys(Key.chord(Key.CONTROL, "v"));
      // The page may see no picture at all (the clipboard API may offer only PNG) or a GIF:
      // either way it refuses before any command.
      await waitFor("the refusal", async () => /Only PNG and JPEG screenshots can be pasted\.|Clipboard has no image to paste\./.test(await screen.bodyText()));
    });
    await screen.waitForText("Drop your statement here");
    expect(fake.requests.length).toBe(asked);
    expect(profile.logMessages().filter((message) => message.startsWith("Saved clipboard import image"))).toHaveLength(pastesBefore);
  });

  test("a review left unfinished is offered back after a restart, with its edits", async () => {
    fake.answers.push(
      statement([{ merchant: "Hardware Co", amount_cents: 4200, date: day(7), suggested_category_id: null, confidence: 0.2 }]),
    );
    await screen.open("/import");
    await screen.waitForText("Drop your statement here");
    await pasteScreenshot();
    await screen.waitForText("1 transaction found");
    await fillIn("select", String(ids.groceries), "[data-merchant-group='hardware co']");
    await screen.waitForText("Add 1 transaction");
    await screen.open("/import", { theme: "dark" });
    await screen.waitForText("Your last import is still here");
    await screen.shot("import-resume-dark");

    await app.stop({ keepProfile: true });
    app = await LodraSession.start(profile);
    screen = new Screen(app);
    await app.waitForBridge();
    // Every start goes through the picker: the person opens the same profile again.
    const { label } = await call<{ label: string }>("get_active_profile");
    await screen.open("/picker");
    await screen.click("Working locally");
    await screen.waitForText("Choose a profile to open.");
    await app.driver.executeScript(
      `[...document.querySelectorAll("button")].find((button) => button.textContent.trim().startsWith(arguments[0])).click();`,
      label,
    );
    await waitFor("the profile opened", async () => (await screen.path()) === "/");
    await screen.open("/import");
    await screen.waitForText("1 transaction, reviewed but not added yet.");
    await screen.click("Pick up where you left off");
    await screen.waitForText("Add 1 transaction");
    const picked = await app.driver.executeScript<string>(
      "return document.querySelector(\"[data-merchant-group='hardware co'] [role=row] select\").value;",
    );
    expect(Number(picked)).toBe(ids.groceries);
    await screen.shot("import-review-dark");
  });

  test("French", async () => {
    await screen.open("/import", { "lodra:language": "fr", theme: "light" });
    await screen.waitForText("Votre dernière importation est toujours là");
    await screen.click("Reprendre là où vous en étiez");
    await screen.waitForText("1 transaction trouvée");
    await screen.shot("import-review-fr");
  });
});
