// The statement import and the two one-shot assistants of the real program
// against a fake Bedrock on loopback (LODRA_E2E_BEDROCK_URL): a pasted
// screenshot and a PDF are read with their events, the reviewed row is
// stored, its merchant learned and shown in the next statement prompt; a
// trends insight and a project advice come back.
import fs from "node:fs";
import path from "node:path";
import { afterAll, beforeAll, expect, test } from "vitest";
import { FakeBedrock, startWithFakeAi } from "./support/fake_bedrock";
import { LodraSession, Profile, waitFor } from "./support/lodra";

const fake = new FakeBedrock();
const profile = new Profile();
let app: LodraSession;

beforeAll(async () => {
  app = await startWithFakeAi(fake, profile);
  // Every import event the page receives, in order.
  await app.driver.executeAsyncScript(`
    const done = arguments[0];
    window.__importEvents = [];
    Promise.all(["import:progress", "import:complete", "import:error"].map((name) =>
      window.__LODRA_IPC__.listen(name, (e) => window.__importEvents.push({ name, payload: e.payload }))))
      .then(() => done(), (e) => done(String(e)));`);
});
afterAll(async () => {
  await app?.stop();
  await fake.close();
});

async function ok<T>(command: string, args?: unknown): Promise<T> {
  const answer = await app.invoke(command, args);
  expect(answer, command).toMatchObject({ ok: true });
  return (answer as { value: T }).value;
}

type ImportEvent = { name: string; payload: any };

/** Imports a file and waits for its "import:complete". */
async function importStatement(filePath: string): Promise<ImportEvent[]> {
  await app.driver.executeScript("window.__importEvents = [];");
  expect(await ok("import_cc_statement", { file_path: filePath })).toBeNull();
  return waitFor("import:complete", async () => {
    const events = await app.driver.executeScript<ImportEvent[]>("return window.__importEvents;");
    return events.some((event) => event.name === "import:complete") && events;
  });
}

test("a pasted screenshot and a PDF are read, a row is stored and learned, and the next prompt knows it", async () => {
  const group = await ok<{ id: number }>("create_budget_group", { name: "Home" });
  const groceries = await ok<{ id: number }>("create_budget_category", {
    group_id: group.id,
    name: "Groceries",
    target_cents: 50000,
  });

  const picture = Buffer.from("screenshot bytes the core never looks inside");
  const saved = await ok<{ file_path: string }>("save_import_clipboard_image", {
    bytes_base64: `\n${picture.toString("base64")}\n`,
    extension: " .PNG ",
  });
  expect(path.basename(saved.file_path)).toMatch(/^paste-\d+-\d+\.png$/);

  fake.answers.push(
    "Here you go:\n```json\n" +
      JSON.stringify({
        transactions: [
          { merchant: "Corner Store", amount_cents: 1250, date: "2026-03-01", suggested_category_id: groceries.id, confidence: 0.95 },
        ],
        unreadable: [],
      }) +
      "\n```",
  );
  const events = await importStatement(saved.file_path);
  expect(events.map((event) => event.payload.stage ?? event.name)).toEqual([
    "uploading",
    "extracting",
    "categorizing",
    "done",
    "import:complete",
  ]);
  expect(events.at(-1)!.payload).toEqual({
    transactions: [
      {
        merchant: "Corner Store",
        amount_cents: 1250,
        date: "2026-03-01",
        suggested_category_id: groceries.id,
        confidence: 0.95,
        propose_category: null,
      },
    ],
    flagged_count: 0,
    auto_count: 1,
    unreadable: [],
    duplicate_indices: [],
  });
  const sent = fake.converse.at(-1)!;
  expect(sent.messages[0].content[0].image).toEqual({ format: "png", source: { bytes: picture.toString("base64") } });
  expect(sent.system[0].text).toContain(`  - id: ${groceries.id}, name: "Groceries"`);

  const pdf = path.join(profile.root, "statement.pdf");
  fs.writeFileSync(pdf, "%PDF-1.4\n% a statement\n");
  await importStatement(pdf);
  expect(fake.converse.at(-1)!.messages[0].content[0].document.format).toBe("pdf");

  const confirmed = await ok("confirm_import", {
    transactions: [
      { merchant: "Corner Store", amount_cents: 1250, budget_category_id: groceries.id, date: "Mar 1, 2026", original_suggested_category_id: groceries.id },
    ],
  });
  expect(confirmed).toEqual({ imported_count: 1 });

  await importStatement(saved.file_path);
  expect(fake.converse.at(-1)!.system[0].text).toContain(
    `  - "corner store" \u2192 category id ${groceries.id} (used 2 times, 100% confidence)`,
  );
});

test("a trends insight and a project advice come back", async () => {
  fake.answers.push('{"headline":"Steady","body":"Spending is on track.","tone":"positive"}');
  const insight = await ok("generate_trends_insight", {
    months: 3,
    window_label: "Last 3 months",
    locale: "fr",
    categories: [{ category_id: 1, category_name: "Groceries", avg_cents: 40000, target_cents: 50000, delta_pct: -20, status: "under" }],
  });
  expect(insight).toEqual({ headline: "Steady", body: "Spending is on track.", tone: "positive", window_label: "Last 3 months" });
  expect(fake.converse.at(-1)!.system[0].text).toContain("- Write headline and body in French.");

  fake.answers.push('```json\n{"headline":"Move some cash","body":"I\'d recommend it.","tone":"caution"}\n```');
  const advice = await ok("generate_project_advice", {
    project_name: "Trip",
    remaining_cents: 100000,
    required_monthly_cents: 25000,
    months_to_target: 4,
    locale: "en",
  });
  expect(advice).toEqual({ headline: "Move some cash", body: "I'd recommend it.", tone: "caution", project_name: "Trip" });
  const user = fake.converse.at(-1)!.messages[0].content[0].text as string;
  expect(user.split("\n").slice(0, 5)).toEqual([
    "Savings goal: Trip",
    "Still needed: 100000 cents",
    "Required contribution rate: 25000 cents per month",
    "Recent actual contribution rate: not available",
    "Whole months left until the target date: 4",
  ]);
});
