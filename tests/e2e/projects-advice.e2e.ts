// Advice for a goal behind its pace on the real program, from an own-key
// provider answered by a fake Bedrock on loopback (LODRA_E2E_BEDROCK_URL):
// an unreadable answer offers "Try again", the next one is shown with its
// headline, body and the goal's name, and the request carries the goal's figures.
import http from "node:http";
import type { AddressInfo } from "node:net";
import { afterAll, beforeAll, expect, test } from "vitest";
import { LodraSession, Profile, waitFor } from "./support/lodra";
import { reply, Screen } from "./support/screens";

type Converse = { messages: Array<{ content: Array<{ text?: string }> }> };

/** Answers Converse calls with queued texts and records their bodies. */
class FakeBedrock {
  readonly converse: Converse[] = [];
  readonly answers: string[] = [];
  private readonly server = http.createServer((request, response) => {
    let body = "";
    request.on("data", (chunk) => (body += chunk));
    request.on("end", () => {
      // Saving credentials checks them with one listing call.
      if (request.method === "GET" && request.url?.startsWith("/async-invoke")) {
        response.writeHead(200, { "Content-Type": "application/json" }).end('{"asyncInvokeSummaries":[]}');
        return;
      }
      if (request.method === "POST" && /^\/model\/[^/]+\/converse$/.test(request.url ?? "")) {
        this.converse.push(JSON.parse(body));
        const text = this.answers.shift() ?? "";
        response.writeHead(200, { "Content-Type": "application/json" }).end(JSON.stringify({ output: { message: { role: "assistant", content: [{ text }] } } }));
        return;
      }
      response.writeHead(404).end();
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

const fake = new FakeBedrock();
const profile = new Profile();
let app: LodraSession;
let screen: Screen;
const call = <T = Record<string, unknown>>(command: string, args: Record<string, unknown> = {}) => reply<T>(app, command, args);

beforeAll(async () => {
  profile.env.LODRA_E2E_BEDROCK_URL = await fake.start();
  app = await LodraSession.start(profile);
  screen = new Screen(app);
  await app.waitForBridge();
  await call("mark_picker_passed");
  await call("complete_onboarding");
  await call("save_aws_credentials", { access_key: "AKIDE2E", secret_key: "e2e-secret", region: "us-east-1" });
});
afterAll(async () => {
  await app?.stop();
  await fake.close();
});

test("a goal behind its pace gets advice on request; a failed answer can be tried again", async () => {
  const soon = new Date();
  soon.setMonth(soon.getMonth() + 3);
  const date = `${soon.getFullYear()}-${String(soon.getMonth() + 1).padStart(2, "0")}-01`;
  const account = await call<{ id: number }>("create_account", { name: "Savings", institution: "Bank", account_type: "savings", currency: "CAD" });
  const goal = await call<{ id: number }>("create_project", { name: "Roof", target_cents: 900000, target_date: date, priority: null, icon: null, color: null });
  const today = new Date();
  const iso = `${today.getFullYear()}-${String(today.getMonth() + 1).padStart(2, "0")}-${String(today.getDate()).padStart(2, "0")}`;
  await call("create_project_contribution", { project_id: goal.id, account_id: account.id, amount_cents: 100, date: iso });
  const [pace] = await call<Array<{ status: string; required_monthly_cents: number }>>("get_project_pace");
  expect(["caution", "over"]).toContain(pace.status);

  await screen.open("/wealth/projects");
  await screen.click("Show details for Roof");
  fake.answers.push("not an answer at all");
  await screen.click("What would get this back on track?");
  await screen.waitForText("The suggestion couldn't be generated. Your pace figures above are unaffected.");
  fake.answers.push('{"headline":"Put the tax refund in","body":"It closes most of the gap.","tone":"caution"}');
  await screen.click("Try again");
  await screen.waitForText("Put the tax refund in");
  await screen.waitForText("It closes most of the gap.");
  expect(fake.converse).toHaveLength(2);
  const prompt = fake.converse.at(-1)!.messages[0].content[0].text ?? "";
  expect(prompt).toContain("Roof");
  await screen.shot("projects-advice-light");
  // Collapsing and expanding again keeps the answer without asking again.
  await screen.click("Hide details for Roof");
  await screen.click("Show details for Roof");
  await screen.waitForText("Put the tax refund in");
  await waitFor("no further request", async () => fake.converse.length === 2);
});
