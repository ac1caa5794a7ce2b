import { describe, expect, test } from "vitest";
import { actionIsRunnable, describeRun, isToolCall, parseAnswer } from "./actionBlocks";
import { conversationReducer, EMPTY_CONVERSATION, readChunk, type ConversationStep } from "./conversation";
import { heardSentences, spokenText, splitSentences } from "./sentences";

const block = (body: unknown) => `Here you go.\n\`\`\`action\n${typeof body === "string" ? body : JSON.stringify(body)}\n\`\`\`\nAnything else?`;
const card = (action_type: unknown, params: unknown, extra: Record<string, unknown> = {}) => ({
  action: true,
  action_type,
  display: { label: "Add coffee", details: [{ field: "Amount", value: "$4.50" }] },
  params,
  ...extra,
});
const expense = { merchant: "Cafe", amount_cents: 450, category_name: "Dining", date: "2026-03-02" };
const category = (target: unknown) => ({ category_name: "Pets", group_name: "Home", target_cents: target });

describe("action blocks", () => {
  test.each([
    ["a create_expense", card("create_expense", expense), true],
    ["update_balance", card("update_balance", { account_id: 1, balance_cents: 100 }), true],
    ["create_account", card("create_account", { name: "Chequing" }), true],
    ["update_asset_value", card("update_asset_value", { asset_id: 2, value_cents: 5 }), true],
    ["a category without target", card("create_budget_category", { category_name: "Pets", group_name: "Home" }), true],
    ["a category with a null target", card("create_budget_category", category(null)), true],
    ["a category with target 500", card("create_budget_category", category(500)), true],
    ["a category with target 0", card("create_budget_category", category(0)), false],
    ["a category with target 1.5", card("create_budget_category", category(1.5)), false],
    ["a category with target \"abc\"", card("create_budget_category", category("abc")), false],
    ["a category with a blank name", card("create_budget_category", { category_name: " ", group_name: "Home" }), false],
    ["a category without a group", card("create_budget_category", { category_name: "Pets" }), false],
    ["a batch", card("batch_actions", { actions: [{ action_type: "create_expense", params: expense }, { action_type: "create_budget_category", params: category(100) }] }), true],
    ["an empty batch", card("batch_actions", { actions: [] }), false],
    ["a nested batch", card("batch_actions", { actions: [{ action_type: "batch_actions", params: { actions: [{ action_type: "create_expense", params: expense }] } }] }), false],
    ["a batch with a bad item", card("batch_actions", { actions: [{ action_type: "create_expense", params: expense }, { action_type: "create_budget_category", params: category(0) }] }), false],
    ["a batch with an unknown item", card("batch_actions", { actions: [{ action_type: "delete_everything", params: {} }] }), false],
    ["an unknown type", card("delete_everything", {}), false],
    ["params that are not an object", card("create_expense", [1, 2]), false],
    ["params that are null", card("create_expense", null), false],
    ["action not true", card("create_expense", expense, { action: "yes" }), false],
  ])("%s → card %s", (_name, body, isCard) => {
    const parsed = parseAnswer(block(body));
    expect(parsed.card !== null).toBe(isCard);
    expect(parsed.text).toBe(isCard ? "Here you go.\n\nAnything else?" : block(body));
  });

  test.each([
    ["bad JSON", block("{action: true")],
    ["no closing fence", "```action\n{\"action\":true}"],
    ["no block", "Just text."],
  ])("%s stays plain text", (_name, content) => expect(parseAnswer(content)).toEqual({ text: content, card: null }));

  test("the model's display text is kept as written, beside what will run", () => {
    const parsed = parseAnswer(block(card("create_expense", expense)));
    expect(parsed.card).toMatchObject({ label: "Add coffee", details: [{ field: "Amount", value: "$4.50" }], params: expense });
    expect(describeRun(parsed.card!)).toEqual([
      { key: "chat.runCreateExpense", texts: { merchant: "Cafe", category: "Dining", date: "2026-03-02" }, cents: { amount: 450 } },
    ]);
  });

  test("a batch runs a line per item", () => {
    const parsed = parseAnswer(
      block(card("batch_actions", { actions: [{ action_type: "create_expense", params: expense }, { action_type: "update_asset_value", params: { asset_id: 3, value_cents: 9 } }] })),
    );
    expect(describeRun(parsed.card!).map((line) => line.key)).toEqual(["chat.runCreateExpense", "chat.runUpdateAsset"]);
    expect(describeRun(parsed.card!)[1].assetId).toBe(3);
  });

  test("a nested batch is refused even when asked directly", () => {
    expect(actionIsRunnable("batch_actions", { actions: [{ action_type: "create_expense", params: expense }] }, true)).toBe(false);
  });

  test("a tool call shows as searching", () => {
    expect(isToolCall("```tool_call\n{}\n```")).toBe(true);
    expect(isToolCall("plain")).toBe(false);
  });
});

describe("sentences", () => {
  test.each([
    ["One. Two! Three? Fo", false, ["One.", "Two!", "Three?"], " Fo"],
    ["Costs $3.", false, [], "Costs $3."],
    ["Costs $3.", true, ["Costs $3."], ""],
    ["Line one\nLine two", false, ["Line one"], "Line two"],
    ["A 3.50 total. Next", false, ["A 3.50 total."], " Next"],
    ["", true, [], ""],
  ])("%j (complete %s)", (text, complete, sentences, rest) => expect(splitSentences(text, complete)).toEqual({ sentences, rest }));
});

describe("what is heard", () => {
  const card = ["I can add that.", "```action", '{"action": true, "action_type": "create_expense", "display": {"label": "Add. Now"}}', "```", "Anything else?"].join("\n");
  test.each([
    ["emphasis and code marks", "You are **on track**. Spent `$40` on _food_ and *fun*.", "You are on track. Spent $40 on food and fun."],
    ["a heading, bullets and a numbered list", "## Summary\n- Rent is high.\n* Food is fine.\n1. Cut rent.", "Summary\nRent is high.\nFood is fine.\n1.\u00a0Cut rent."],
    ["a link and raw HTML", "See [your budget](/spending/budget). <b>Done</b>", "See your budget. Done"],
    ["a table", "| Category | Spent |\n|---|---:|\n| Rent | $1,800 |", "Category, Spent\nRent, $1,800"],
    ["a word with an underscore and a product", "Key net_worth and 2 * 3 stay.", "Key net_worth and 2 * 3 stay."],
    ["an action block", card, "I can add that.\nAnything else?"],
    ["an action block still arriving", 'I can add that.\n```action\n{"action": true, "display": {"label": "Add. Now', "I can add that."],
    ["a fence not known yet", "I can add that.\n``", "I can add that."],
    ["a tool call", 'Let me look.\n```tool_call\n{"name": "get_expenses"}\n```', "Let me look."],
    ["other code stays, without its fence", "Try:\n```\nrent = 1800\n```", "Try:\nrent = 1800"],
  ])("%s", (_what, content, heard) => expect(spokenText(content)).toBe(heard));

  test("streamed sentences are heard once each, markdown and action block left out", () => {
    const chunks = ["You are **on", " track**. Rent is ", "high.\n```action\n{\"label\": \"Add it. Now\"}", "\n```\nAnything else?"];
    let heard: string[] = [];
    const said: string[] = [];
    let content = "";
    chunks.forEach((chunk, index) => {
      content += chunk;
      const { sentences } = splitSentences(spokenText(content), index === chunks.length - 1);
      said.push(...heardSentences(heard, sentences));
      heard = sentences;
    });
    expect(said).toEqual(["You are on track.", "Rent is high.", "Anything else?"]);
  });

  test("a text that starts over (a search replaced it) is heard from its start", () => {
    expect(heardSentences(["Let me look."], ["You spent $40."])).toEqual(["You spent $40."]);
    expect(heardSentences(["A."], ["A.", "B."])).toEqual(["B."]);
  });
});

describe("chunk assembly", () => {
  const run = (...steps: ConversationStep[]) => steps.reduce(conversationReducer, EMPTY_CONVERSATION).messages;

  test("chunks append to the answer until the turn's last closing chunk", () => {
    const messages = run(
      { type: "turn-started", question: "Hi" },
      { type: "chunk", chunk: "Hel", done: false },
      { type: "chunk", chunk: "lo", done: false },
      { type: "turn-replied" },
      { type: "chunk", chunk: "", done: true },
      { type: "chunk", chunk: "late", done: false },
    );
    expect(messages.map(({ role, content, streaming }) => ({ role, content, streaming }))).toEqual([
      { role: "user", content: "Hi", streaming: false },
      { role: "assistant", content: "Hello", streaming: false },
    ]);
  });

  test("a tool run resets the text and shows searching until the next chunk", () => {
    const searching = run({ type: "turn-started", question: "Hi" }, { type: "chunk", chunk: "```tool_call", done: false }, { type: "tool-executing" });
    expect(searching[1]).toMatchObject({ content: "", searching: true, streaming: true });
    const after = conversationReducer({ messages: searching, nextKey: -3, turn: "open" }, { type: "chunk", chunk: "Found", done: false });
    expect(after.messages[1]).toMatchObject({ content: "Found", searching: false });
  });

  test("a turn with a search takes both requests' answers, and closes on the reply", () => {
    const steps: ConversationStep[] = [
      { type: "turn-started", question: "Costco?" },
      { type: "chunk", chunk: "```tool_call\n{}\n```", done: false },
      { type: "chunk", chunk: "", done: true },
      { type: "tool-executing" },
      { type: "chunk", chunk: "You spent $45.", done: false },
      { type: "chunk", chunk: "", done: true },
      { type: "turn-replied" },
      { type: "chunk", chunk: "another view's answer", done: false },
    ];
    const state = steps.reduce(conversationReducer, EMPTY_CONVERSATION);
    expect(state.turn).toBe("closed");
    expect(state.messages[1]).toMatchObject({ content: "You spent $45.", streaming: false, searching: false });
  });

  test("events before a turn starts are not taken", () => {
    expect(conversationReducer(EMPTY_CONVERSATION, { type: "chunk", chunk: "x", done: false })).toBe(EMPTY_CONVERSATION);
  });

  test("200 chunks arrive without loss", () => {
    const steps: ConversationStep[] = Array.from({ length: 200 }, (_, index) => ({ type: "chunk", chunk: `${index},`, done: false }));
    const messages = run({ type: "turn-started", question: "Count" }, ...steps, { type: "turn-replied" }, { type: "chunk", chunk: "", done: true });
    expect(messages[1].content).toBe(Array.from({ length: 200 }, (_, index) => `${index},`).join(""));
  });

  test("failures drop the answer, or the turn", () => {
    expect(run({ type: "turn-started", question: "Hi" }, { type: "answer-dropped" }).map((message) => message.role)).toEqual(["user"]);
    expect(run({ type: "turn-started", question: "Hi" }, { type: "turn-dropped" })).toEqual([]);
  });

  test("history shows the chat rows only", () => {
    const row = (id: number, role: "user" | "assistant", message_type: string) => ({ id, conversation_id: 1, role, content: `m${id}`, message_type, created_at: "" });
    expect(run({ type: "history", messages: [row(1, "user", "chat"), row(2, "assistant", "tool_call"), row(3, "user", "tool_result"), row(4, "assistant", "chat")] }).map((message) => message.content)).toEqual(["m1", "m4"]);
  });

  test.each([
    [{ chunk: "a", done: false }, { chunk: "a", done: false }],
    [{ chunk: "", done: true }, { chunk: "", done: true }],
    [{ done: true }, null],
    ["text", null],
    [null, null],
  ])("chunk payload %j", (payload, read) => expect(readChunk(payload)).toEqual(read));
});
