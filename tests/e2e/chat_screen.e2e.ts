// The chat screen and the quick chat on the real program, against the fake
// Bedrock peer: a turn streams with a search, its card is confirmed with a
// double click (the expense exists once), another card is cancelled (nothing
// added), a file attached through the real GTK file dialog goes with the next
// question (an empty one is refused under the composer), and the quick chat
// runs a turn and opens it in the full chat.
// Screenshots light, dark and French.
import fs from "node:fs";
import path from "node:path";
import { Key } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { FakeBedrock, startWithFakeAi } from "./support/fake_bedrock";
import { throughFileDialog } from "./support/file_dialog";
import { LodraSession, Profile, waitFor } from "./support/lodra";
import { reply, Screen } from "./support/screens";

const fake = new FakeBedrock();
const profile = new Profile();
let app: LodraSession;
let screen: Screen;

const call = <T = Record<string, unknown>>(command: string, args: Record<string, unknown> = {}) => reply<T>(app, command, args);

const toolCall = '```tool_call\n{"tool": "query_expenses", "params": {"merchant": "Costco"}}\n```';
const expenseCard = (merchant: string, cents: number) =>
  "```action\n" +
  JSON.stringify({
    action: true,
    action_type: "create_expense",
    display: { label: `Add ${merchant}`, details: [{ field: "Merchant", value: merchant }] },
    params: { merchant, amount_cents: cents, category_name: "Groceries", date: "2026-03-14" },
  }) +
  "\n```";

const costcoExpenses = async () =>
  (await call<Array<{ merchant: string; amount_cents: number }>>("get_expenses", { year: 2026, month: 3 })).filter(
    (expense) => expense.merchant === "Costco",
  );

/** Types into the focused composer, then presses Enter. */
async function ask(selector: string, question: string) {
  const box = await app.driver.findElement({ css: selector });
  await box.click();
  await box.sendKeys(question, Key.ENTER);
}

beforeAll(async () => {
  app = await startWithFakeAi(fake, profile, "e2e/secret");
  screen = new Screen(app);
  await call("mark_picker_passed");
  await call("complete_onboarding");
  const group = await call<{ id: number }>("create_budget_group", { name: "Essentials" });
  await call("create_budget_category", { group_id: group.id, name: "Groceries", target_cents: 50000 });
});
afterAll(async () => {
  await app?.stop();
  await fake.close();
});

describe("the AI chat", () => {
  test("a streamed turn with a search; its card confirmed by a double click adds the expense once", async () => {
    await screen.open("/ai/budget-helper");
    await screen.waitForText("No past conversations. Start one below.");
    fake.replies.push(["Let me check.\n``", toolCall.slice(2)], ["Here is the **card**:\n", expenseCard("Costco", 4500)]);
    await ask("textarea", "Add $45 at Costco for groceries");

    await screen.waitForText("Add an expense of $45.00 at “Costco” on 2026-03-14, in the category “Groceries”");
    await screen.waitForText("Lodra won't add anything until you say so.");
    const conversations = await call<Array<{ id: number; title: string }>>("list_conversations", { agent_id: "budget-helper" });
    expect(conversations.map((conversation) => conversation.title)).toEqual(["Add $45 at Costco for groceries"]);
    await waitFor("the conversation in the address", async () =>
      new URL(await app.driver.getCurrentUrl()).search === `?conversation=${conversations[0].id}`,
    );
    expect(await screen.bodyText()).toContain("Add $45 at Costco for groceries");
    await screen.shot("chat-card-light");

    const add = await screen.control("Add it");
    await app.driver.actions().doubleClick(add).perform();
    await screen.waitForText("Done. $45.00 expense added for Costco.");
    expect(await add.isEnabled()).toBe(false);
    expect(await costcoExpenses()).toEqual([expect.objectContaining({ merchant: "Costco", amount_cents: 4500 })]);
    expect(fake.requests).toHaveLength(2);
  });

  test("a cancelled card adds nothing", async () => {
    fake.replies.push(["Another one?\n", expenseCard("Costco", 999)]);
    await ask("textarea", "And again");
    await screen.waitForText("Add an expense of $9.99");
    await app.driver.executeScript(
      `[...document.querySelectorAll("main [role=group] button")].filter((b) => b.textContent.trim() === "Cancel").at(-1).click();`,
    );
    await screen.waitForText("Action cancelled.");
    expect(await costcoExpenses()).toHaveLength(1);
    expect(profile.logMessages()).toContain("Chat action cancelled: create_expense");
  });

  test("history reads back with the answered card locked, in dark", async () => {
    const [conversation] = await call<Array<{ id: number }>>("list_conversations", { agent_id: "budget-helper" });
    await screen.open(`/ai/budget-helper?conversation=${conversation.id}`, { theme: "dark" });
    await screen.waitForText("Done. $45.00 expense added for Costco.");
    const locked = await app.driver.executeScript<boolean[]>(
      `return [...document.querySelectorAll("main button")].filter((b) => b.textContent.trim() === "Add it").map((b) => b.disabled);`,
    );
    // Both cards are answered by a later message: the outcome, and the notice the cancel stored.
    expect(locked).toEqual([true, true]);
    await screen.shot("chat-history-dark");
    await screen.open(`/ai/budget-helper?conversation=${conversation.id}`, { theme: "light", "lodra:language": "fr" });
    await screen.waitForText("Historique des conversations");
    await screen.waitForText("Lodra n'ajoutera rien tant que vous ne l'aurez pas confirmé.");
    await screen.shot("chat-history-fr");
  });
});

describe("the quick chat", () => {
  test("a question streams in the overlay and opens in the full chat", async () => {
    await screen.open("/", { theme: "light", "lodra:language": "en" });
    await screen.waitForText("⌘K");
    await app.driver.findElement({ css: "body" }).sendKeys(Key.chord(Key.CONTROL, "k"));
    await screen.waitForText("Chatting with Budget Helper");
    fake.replies.push(["You spent **$45.00** at Costco. ", "That is all."]);
    await ask("[role=dialog] input", "What did I spend at Costco?");
    await screen.waitForText("You spent $45.00 at Costco. That is all.");
    await screen.shot("quick-chat-light");
    const conversations = await call<Array<{ id: number; title: string }>>("list_conversations", { agent_id: "budget-helper" });
    expect(conversations[0].title).toBe("What did I spend at Costco?");
    await screen.click("Open the full chat");
    await waitFor("the full chat of that conversation", async () => {
      const url = new URL(await app.driver.getCurrentUrl());
      return url.pathname === "/ai/budget-helper" && url.search === `?conversation=${conversations[0].id}`;
    });
    await screen.waitForText("What did I spend at Costco?");
  });
});

describe("attachments", () => {
  test("a file chosen through the dialog goes with the question; an empty one is refused", async () => {
    await screen.open("/ai/budget-helper", { theme: "light", "lodra:language": "en" });
    await screen.control("Attach a file");
    const empty = path.join(profile.root, "empty.csv");
    fs.writeFileSync(empty, "");
    await throughFileDialog(app, () => screen.click("Attach a file"), { path: empty });
    await screen.waitForText("That file is empty. Pick another one.");

    const statement = path.join(profile.root, "march.csv");
    const content = "date,merchant,amount\n2026-03-02,Costco,45.00\n";
    fs.writeFileSync(statement, content);
    await throughFileDialog(app, () => screen.click("Attach a file"), { path: statement });
    await screen.control("Remove attachment");
    await screen.waitForText("march.csv");
    await screen.waitForNoText("That file is empty. Pick another one.");
    await screen.shot("chat-attachment-light");

    fake.replies.push(["One row: Costco, $45.00."]);
    const asked = fake.requests.length;
    await ask("textarea", "What is in this file?");
    await screen.waitForText("One row: Costco, $45.00.");
    expect(fake.requests).toHaveLength(asked + 1);
    const sent = JSON.stringify(fake.requests.at(-1)!.body);
    expect(sent).toContain(Buffer.from(content).toString("base64"));
    expect(sent).toContain("csv");
  });
});
