// The chat through the real program, against a small fake Bedrock Runtime on
// loopback (LODRA_E2E_BEDROCK_URL): a turn streams its reply to the page,
// runs the tool the first reply asks for and asks again; the card the second
// reply proposes is confirmed (the expense and the outcome are stored) and
// another card is dismissed (the notice is stored).
import { afterAll, beforeAll, expect, test } from "vitest";
import { FakeBedrock, startWithFakeAi } from "./support/fake_bedrock";
import { filesHoldingSecrets } from "./support/secrets";
import { LodraSession, Profile, waitFor } from "./support/lodra";

const toolCall = '```tool_call\n{"tool": "query_expenses", "params": {"merchant": "Costco"}}\n```';
const card =
  '```action\n{"action": true, "action_type": "create_expense", "params": {"merchant": "Costco", ' +
  '"amount_cents": 4500, "category_name": "Groceries", "date": "2026-03-14"}}\n```';

const fake = new FakeBedrock();
const profile = new Profile();
let app: LodraSession;
const awsSecretKey = "e2eChatSecret/5c1d9a7e3b2f4680";

beforeAll(async () => {
  app = await startWithFakeAi(fake, profile, awsSecretKey);
});
afterAll(async () => {
  await app?.stop();
  await fake.close();
});

async function ok(command: string, args?: unknown): Promise<any> {
  const answer = await app.invoke(command, args);
  expect(answer, command).toMatchObject({ ok: true });
  return (answer as { value: unknown }).value;
}

test("a turn streams, runs a tool and proposes a card that is confirmed or dismissed", async () => {
  const group = await ok("create_budget_group", { name: "Essentials" });
  await ok("create_budget_category", { group_id: group.id, name: "Groceries", target_cents: 50000 });

  await app.driver.executeAsyncScript(`
    const done = arguments[0];
    window.__chatEvents = [];
    const ipc = window.__LODRA_IPC__;
    Promise.all(["chat:response-chunk", "chat:tool-executing"].map((name) =>
      ipc.listen(name, (e) => window.__chatEvents.push([name, e.payload])))).then(() => done());`);

  fake.replies.push(["Let me check.\n``", toolCall.slice(2)], ["Here is the card:\n", card]);
  const sent = await ok("send_chat_message", { message: "Add $45 at Costco for groceries", agent_id: "budget-helper" });
  expect(sent).toEqual({ conversation_id: expect.any(Number), user_message_id: expect.any(Number) });

  const events = await waitFor("the closing event of the follow-up", async () => {
    const seen = await app.driver.executeScript<[string, unknown][]>("return window.__chatEvents;");
    return seen.filter(([, payload]) => (payload as { done?: boolean }).done === true).length === 2 && seen;
  });
  expect(events).toEqual([
    ["chat:response-chunk", { chunk: "Let me check.\n``", done: false }],
    ["chat:response-chunk", { chunk: toolCall.slice(2), done: false }],
    ["chat:response-chunk", { chunk: "", done: true }],
    ["chat:tool-executing", "query_expenses"],
    ["chat:response-chunk", { chunk: "Here is the card:\n", done: false }],
    ["chat:response-chunk", { chunk: card, done: false }],
    ["chat:response-chunk", { chunk: "", done: true }],
  ]);
  expect(fake.requests.map((r) => r.path)).toEqual([
    "/model/us.anthropic.claude-sonnet-4-6/converse-stream",
    "/model/us.anthropic.claude-sonnet-4-6/converse-stream",
  ]);
  expect(fake.requests[1].body.messages.map((m: { role: string }) => m.role)).toEqual(["user", "assistant", "user"]);
  expect(fake.requests[0].body.system[0].text).toContain("Budget Groups (the only valid group_name values):\n  - Essentials\n");

  const conversationId = sent.conversation_id;
  const shown = await ok("get_chat_messages", { conversation_id: conversationId });
  expect(shown.map((m: { content: string }) => m.content)).toEqual(["Add $45 at Costco for groceries", "Here is the card:\n" + card]);

  const confirmed = await ok("execute_chat_action", {
    action_type: "create_expense",
    params: { merchant: "Costco", amount_cents: 4500, category_name: "Groceries", date: "2026-03-14" },
    conversation_id: conversationId,
  });
  expect(confirmed.success).toBe(true);
  await ok("record_chat_action_cancelled", { conversation_id: conversationId, action_type: "create_expense" });

  const after = await ok("get_chat_messages", { conversation_id: conversationId });
  expect(after).toHaveLength(4);
  expect(after[2].content).toBe(confirmed.message);
  expect(after[3].content).toBe(
    "The user cancelled that action and nothing was changed. Do not propose the same action again unless they ask for it.",
  );
  const expenses = await ok("get_expenses", { year: 2026, month: 3 });
  expect(JSON.stringify(expenses)).toContain('"merchant":"Costco"');
  expect(profile.logMessages()).toContain("Tool call detected: query_expenses");
});

test("the secret key is in no file the program or its web view wrote", async () => {
  // The web view writes its storage lazily; quitting flushes it.
  await app.stop({ keepProfile: true });
  try {
    expect(filesHoldingSecrets(profile.root, [awsSecretKey])).toEqual([]);
  } finally {
    profile.remove();
  }
});
