// The start-up backfill of recurring income on the real program: a source and
// a template for today's day, created through the bridge in a first run, give
// one entry dated today after the second start.
import { expect, test } from "vitest";
import { LodraSession, Profile, waitFor } from "./support/lodra";

test("a template for today's day is applied at the next start", async () => {
  // Creation (UTC) and "today" (local) are the same day only in one zone.
  process.env.TZ = "UTC";
  const profile = new Profile();
  let app = await LodraSession.start(profile);
  try {
    const source = await app.invoke("create_income_source", { name: "Employer", income_type: "employment" });
    expect(source.ok).toBe(true);
    const sourceId = (source as { value: { id: number } }).value.id;
    const today = new Date().toISOString().slice(0, 10);
    const template = await app.invoke("create_recurring_income_template", {
      source_id: sourceId,
      amount_cents: 250000,
      day_of_month: Number(today.slice(8, 10)),
    });
    expect(template.ok).toBe(true);
    await app.stop({ keepProfile: true });

    app = await LodraSession.start(profile);
    await waitFor("the second start's income apply", () =>
      profile.logMessages().includes("Background recurring apply: created 1 income entry(ies)"),
    );
    const entries = await app.invoke("get_income_entries", {});
    expect(entries.ok).toBe(true);
    const list = (entries as { value: Array<{ date: string; source_id: number; amount_cents: number }> }).value;
    expect(list.map((entry) => [entry.date, entry.source_id, entry.amount_cents])).toEqual([
      [today, sourceId, 250000],
    ]);
  } finally {
    await app.stop();
  }
});
