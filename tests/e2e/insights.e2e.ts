// The Insights screens on the real program and a seeded profile: each trends
// window's average and categories equal the reply of get_spending_trends; the
// insight comes from a fake Bedrock on loopback, first failing (with Retry)
// and then answering; each year tab shows its summary's figures; screenshots
// light, dark and French for a person to look at.
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { FakeBedrock } from "./support/fake_bedrock";
import { LodraSession, Profile, waitFor } from "./support/lodra";
import { currentMonth, money, monthBefore, reply, Screen } from "./support/screens";

const fake = new FakeBedrock("");
const profile = new Profile();
let app: LodraSession;
let screen: Screen;
const { year, period } = currentMonth();

const call = <T = Record<string, unknown>>(command: string, args: Record<string, unknown> = {}) => reply<T>(app, command, args);

interface Trends {
  totals: Array<{ month: string; total_cents: number }>;
  category_compare: Array<{ category_name: string; avg_cents: number }>;
}

beforeAll(async () => {
  profile.env.LODRA_E2E_BEDROCK_URL = await fake.start();
  app = await LodraSession.start(profile);
  screen = new Screen(app);
  await app.waitForBridge();
  await call("mark_picker_passed");
  const group = await call<{ id: number }>("create_budget_group", { name: "Home" });
  const groceries = await call<{ id: number }>("create_budget_category", { group_id: group.id, name: "Groceries", target_cents: 50000 });
  const insurance = await call<{ id: number }>("create_budget_category", { group_id: group.id, name: "Home Insurance", target_cents: 12000 });
  const spend = [
    [groceries.id, 0, 21000],
    [groceries.id, 1, 48000],
    [groceries.id, 2, 61000],
    [groceries.id, 4, 33000],
    [groceries.id, 8, 52000],
    [insurance.id, 1, 12000],
    [insurance.id, 2, 12000],
    [insurance.id, 7, 11000],
  ];
  for (const [category, ago, cents] of spend) {
    await call("create_expense", { merchant: "Shop", amount_cents: cents, budget_category_id: category, date: `${monthBefore(ago)}-10`, account_id: null });
  }
  await call("complete_onboarding");
});
afterAll(async () => {
  await app?.stop();
  await fake.close();
});

describe("Spending trends", () => {
  test("each window's figures are the reply's", async () => {
    await screen.open("/insights/trends");
    await screen.waitForText("AI insights are available once you configure a provider in Settings.");
    for (const [label, months] of [["6M", 6], ["3M", 3], ["12M", 12]] as const) {
      await screen.click(label);
      const trends = await call<Trends>("get_spending_trends", { months });
      const completed = trends.totals.filter((total) => total.month < period);
      const average = Math.round(completed.reduce((sum, total) => sum + total.total_cents, 0) / completed.length);
      await screen.cardShows("Average Monthly Spend", [money(average), "isn't finished, so it isn't counted."]);
      await screen.cardShows(
        "Average Spend by Category",
        [`Averaged over the last ${months} months`, ...trends.category_compare.flatMap((row) => [row.category_name, money(row.avg_cents)])],
      );
    }
    await screen.click("Bills you can't easily change");
    const bills = await screen.cardShows("Average Spend by Category", ["Home Insurance"]);
    expect(bills).not.toContain("Groceries");
    await screen.shot("trends-light");
  });

  test("the insight comes from the AI back end, with Retry after a failure", async () => {
    await call("save_aws_credentials", { access_key: "AKIDE2E", secret_key: "e2e-secret", region: "us-east-1" });
    fake.answers.push("not a card");
    const before = fake.converse.length;
    await screen.open("/insights/trends");
    await screen.waitForText("AI trend summary isn't available right now.");
    await screen.waitForText("Everything else on this page works without it");
    expect(fake.converse.length).toBe(before + 1);
    fake.answers.push('{"headline":"Groceries are climbing","body":"Three months above target.","tone":"caution"}');
    await screen.click("Retry");
    await screen.waitForText("Groceries are climbing");
    await screen.waitForText("Three months above target.");
    const user = JSON.stringify(fake.converse.at(-1)!.messages);
    expect(user).toContain("Groceries");
    await screen.shot("trends-insight-light");
  });

  test("dark and French screenshots", async () => {
    fake.answers.push('{"headline":"Steady","body":"On track.","tone":"positive"}');
    await screen.open("/insights/trends", { theme: "dark" });
    await screen.waitForText("Average Monthly Spend");
    await waitFor("the insight or its error", async () => {
      const text = await screen.bodyText();
      return !text.includes("Reading your trends…");
    });
    await screen.shot("trends-dark");
    fake.answers.push('{"headline":"Stable","body":"Dans la cible.","tone":"positive"}');
    await screen.open("/insights/trends", { theme: "light", "lodra:language": "fr" });
    await screen.waitForText("Dépenses mensuelles moyennes");
    await screen.shot("trends-fr");
    await screen.open("/insights/trends", { "lodra:language": "en" });
  });
});

interface YearReply {
  total_spent_cents: number;
  total_income_cents: number;
  available_years: number[];
  monthly_totals: Array<{ month: string; total_cents: number }>;
  all_categories: Array<{ category_name: string; spent_cents: number }>;
}

describe("Year summary", () => {
  test("each year tab shows its summary's figures", async () => {
    await screen.open("/insights/year-summary");
    const current = await call<YearReply>("get_yearly_summary", { year });
    for (const shown of current.available_years) {
      await screen.click(String(shown));
      const summary = await call<YearReply>("get_yearly_summary", { year: shown });
      const title = shown === year ? `${shown} Year to Date` : String(shown);
      await screen.cardShows(title, [money(summary.total_spent_cents), money(summary.total_income_cents)]);
      if (summary.total_spent_cents > 0) {
        await screen.cardShows(
          "Every category",
          summary.all_categories.flatMap((row) => [row.category_name, money(row.spent_cents)]),
        );
      }
    }
    await screen.click(String(year));
    const soFar = current.monthly_totals.filter((total) => total.month <= period);
    const average = Math.round(soFar.reduce((sum, total) => sum + total.total_cents, 0) / soFar.length);
    await screen.cardShows("Year to Date Average Monthly Spend", [money(average)]);
    await screen.shot("year-summary-light");
    await screen.open("/insights/year-summary", { theme: "dark" });
    await screen.waitForText("Year to Date Average Monthly Spend");
    await screen.shot("year-summary-dark");
    await screen.open("/insights/year-summary", { theme: "light", "lodra:language": "fr" });
    await screen.waitForText("Toutes les catégories");
    await screen.shot("year-summary-fr");
    await screen.open("/insights/year-summary", { "lodra:language": "en" });
  });
});
