// The chat through the real program, against a small fake Bedrock Runtime on
// loopback (LODRA_E2E_BEDROCK_URL): a turn streams its reply to the page,
// runs the tool the first reply asks for and asks again; the card the second
// reply proposes is confirmed (the expense and the outcome are stored) and
// another card is dismissed (the notice is stored).
import http from "node:http";
import type { AddressInfo } from "node:net";
import { afterAll, beforeAll, expect, test } from "vitest";
import { filesHoldingSecrets } from "./support/secrets";
import { LodraSession, Profile, waitFor } from "./support/lodra";

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes: Buffer): number {
  let crc = 0xffffffff;
  for (const byte of bytes) crc = crcTable[(crc ^ byte) & 0xff] ^ (crc >>> 8);
  return (crc ^ 0xffffffff) >>> 0;
}

/** One event-stream message carrying a text delta, as Bedrock frames it. */
function textDelta(text: string): Buffer {
  const headers = Buffer.concat(
    Object.entries({ ":event-type": "contentBlockDelta", ":content-type": "application/json", ":message-type": "event" }).map(
      ([name, value]) => {
        const head = Buffer.alloc(1 + name.length + 3);
        head.writeUInt8(name.length, 0);
        head.write(name, 1, "ascii");
        head.writeUInt8(7, 1 + name.length);
        head.writeUInt16BE(Buffer.byteLength(value), 2 + name.length);
        return Buffer.concat([head, Buffer.from(value)]);
      },
    ),
  );
  const payload = Buffer.from(JSON.stringify({ contentBlockIndex: 0, delta: { text } }));
  const prelude = Buffer.alloc(8);
  prelude.writeUInt32BE(16 + headers.length + payload.length, 0);
  prelude.writeUInt32BE(headers.length, 4);
  const preludeCrc = Buffer.alloc(4);
  preludeCrc.writeUInt32BE(crc32(prelude));
  const body = Buffer.concat([prelude, preludeCrc, headers, payload]);
  const messageCrc = Buffer.alloc(4);
  messageCrc.writeUInt32BE(crc32(body));
  return Buffer.concat([body, messageCrc]);
}

/** Answers the key check and streams the scripted replies, one per request. */
class FakeBedrock {
  requests: { path: string; body: any }[] = [];
  replies: string[][] = [];
  private readonly server = http.createServer((request, response) => {
    const chunks: Buffer[] = [];
    request.on("data", (chunk) => chunks.push(chunk));
    request.on("end", () => {
      const body = Buffer.concat(chunks).toString("utf8");
      if (request.method === "GET" && request.url?.startsWith("/async-invoke")) {
        response.writeHead(200, { "Content-Type": "application/json" }).end('{"asyncInvokeSummaries":[]}');
        return;
      }
      this.requests.push({ path: request.url ?? "", body: JSON.parse(body) });
      response.writeHead(200, { "Content-Type": "application/vnd.amazon.eventstream" });
      for (const piece of this.replies.shift() ?? ["ok"]) response.write(textDelta(piece));
      response.end();
    });
  });

  async start(): Promise<string> {
    await new Promise<void>((resolve) => this.server.listen(0, "127.0.0.1", resolve));
    return `http://127.0.0.1:${(this.server.address() as AddressInfo).port}`;
  }

  close(): Promise<void> {
    return new Promise((resolve) => this.server.close(() => resolve()));
  }
}

const toolCall = '```tool_call\n{"tool": "query_expenses", "params": {"merchant": "Costco"}}\n```';
const card =
  '```action\n{"action": true, "action_type": "create_expense", "params": {"merchant": "Costco", ' +
  '"amount_cents": 4500, "category_name": "Groceries", "date": "2026-03-14"}}\n```';

const fake = new FakeBedrock();
const profile = new Profile();
let app: LodraSession;
const awsSecretKey = "e2eChatSecret/5c1d9a7e3b2f4680";

beforeAll(async () => {
  profile.env.LODRA_E2E_BEDROCK_URL = await fake.start();
  app = await LodraSession.start(profile);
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
  await ok("save_aws_credentials", { access_key: "AKIDE2E", secret_key: awsSecretKey, region: "us-east-1" });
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
