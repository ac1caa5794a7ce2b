import { act, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, test, vi } from "vitest";
import type { CategoryCompareRow, SpendingTrends } from "../../records";
import { renderApp, screen } from "../../test/renderApp";
import { INSIGHT_SETTLE_MS } from "./TrendsInsightPanel";
import { completedAverage, CATEGORY_COMPARE, isBill, monthBars, yearMonthOf } from "./trendsFigures";

function monthsAgo(count: number): string {
  const now = new Date();
  return yearMonthOf(new Date(now.getFullYear(), now.getMonth() - count, 15));
}

const ROWS: CategoryCompareRow[] = [
  { category_id: 1, category_name: "Groceries", avg_cents: 45_000, target_cents: 40_000, delta_pct: 13, status: "over" },
  { category_id: 2, category_name: "Home Insurance", avg_cents: 12_000, target_cents: 12_000, delta_pct: 0, status: "on_track" },
  { category_id: 3, category_name: "Fun", avg_cents: 8_000, status: "no_target" },
];

const TRENDS: SpendingTrends = {
  by_category: [],
  totals: [
    { month: monthsAgo(2), total_cents: 60_000 },
    { month: monthsAgo(1), total_cents: 70_001 },
    { month: monthsAgo(0), total_cents: 9_000 },
  ],
  category_compare: ROWS,
};

const INSIGHT = { headline: "Groceries ran high", body: "Groceries were 13% over.", tone: "caution", window_label: "6M" };

const AI_READY = {
  get_ai_config: { provider: "openai", configured: true },
  get_auth_session: { status: "LoggedOut" },
};

function trendsPage(replies: Record<string, unknown> = {}, language: "en" | "fr" = "en") {
  return renderApp("/insights/trends", { get_spending_trends: TRENDS, generate_trends_insight: INSIGHT, ...AI_READY, ...replies }, language);
}

afterEach(() => {
  vi.useRealTimers();
});

describe("trends arithmetic", () => {
  test.each([
    ["Home Insurance", true],
    ["Loyer", true],
    ["Électricité", true],
    ["Mortgage payment", true],
    ["Phone", true],
    ["Groceries", false],
    ["Restaurants", false],
  ])("%s is a bill: %s", (name, bill) => expect(isBill(name)).toBe(bill));

  test("the average leaves out the month in progress and anything later", () => {
    const bars = monthBars(
      [
        { month: "2026-03", total_cents: 5 },
        { month: "2026-01", total_cents: 10 },
        { month: "2026-02", total_cents: 11 },
        { month: "2026-04", total_cents: 999 },
      ],
      "2026-03",
    );
    expect(bars.map((bar) => [bar.month, bar.inProgress])).toEqual([
      ["2026-01", false],
      ["2026-02", false],
      ["2026-03", true],
    ]);
    expect(completedAverage(bars)).toEqual({ cents: 11, first: "2026-01", last: "2026-02" });
    expect(completedAverage(bars.slice(2))).toEqual({ cents: 0, first: null, last: null });
  });

  test("missing targets and deltas sort lowest", () => {
    const sorted = [...ROWS].sort(CATEGORY_COMPARE.target).map((row) => row.category_id);
    expect(sorted).toEqual([3, 2, 1]);
    expect([...ROWS].sort(CATEGORY_COMPARE.delta).map((row) => row.category_id)).toEqual([3, 2, 1]);
  });
});

describe("Spending trends", () => {
  test("shows the completed months' average, the chart's table and the categories", async () => {
    const { bridge } = trendsPage();
    const average = await screen.findByRole("region", { name: "Average Monthly Spend" });
    expect(within(average).getByText("$650.01")).toBeTruthy();
    expect(within(average).getByText(/isn't finished, so it isn't counted\./)).toBeTruthy();
    const table = within(average).getByRole("table", { name: "What you spent each month" });
    expect(within(table).getAllByRole("row")).toHaveLength(4);
    expect(within(table).getByText(/Still going/)).toBeTruthy();
    expect(bridge.callsOf("get_spending_trends")).toEqual([{ months: 6 }]);
    const categories = screen.getByRole("region", { name: "Average Spend by Category" });
    const rows = within(categories).getAllByRole("row").slice(1);
    expect(rows.map((row) => within(row).getAllByRole("cell")[0].textContent)).toEqual(["Groceries", "Home Insurance", "Fun"]);
    expect(within(rows[0]).getByText("+13%")).toBeTruthy();
    expect(within(rows[2]).getAllByText("—")).toHaveLength(2);
  });

  test("each window tab reads its months, by arrow keys too", async () => {
    const user = userEvent.setup();
    const { bridge } = trendsPage();
    await screen.findByRole("region", { name: "Average Monthly Spend" });
    await user.click(screen.getByRole("tab", { name: "12M" }));
    await waitFor(() => expect(bridge.callsOf("get_spending_trends")).toContainEqual({ months: 12 }));
    await user.keyboard("{ArrowLeft}");
    await waitFor(() => expect(screen.getByRole("tab", { name: "6M" }).getAttribute("aria-selected")).toBe("true"));
    await user.keyboard("{ArrowLeft}");
    await waitFor(() => expect(bridge.callsOf("get_spending_trends")).toContainEqual({ months: 3 }));
  });

  test("without spending, invites an import", async () => {
    trendsPage({ get_spending_trends: { by_category: [], totals: [], category_compare: [] } });
    expect(await screen.findByText("No spending to chart yet")).toBeTruthy();
    expect(screen.getByRole("link", { name: "Import Statement" }).getAttribute("href")).toBe("/import");
  });

  test("a failed read shows the card's error with Try again", async () => {
    const { bridge } = trendsPage();
    bridge.fail("get_spending_trends", { type: "database", message: "disk" });
    expect(await screen.findByRole("button", { name: "Try again" })).toBeTruthy();
  });

  test("filters bills from what can change, with the note", async () => {
    const user = userEvent.setup();
    trendsPage();
    const categories = await screen.findByRole("region", { name: "Average Spend by Category" });
    await user.click(within(categories).getByRole("tab", { name: "Bills you can't easily change" }));
    expect(within(categories).getByText(/rename a category/)).toBeTruthy();
    expect(within(categories).getAllByRole("row").slice(1).map((row) => within(row).getAllByRole("cell")[0].textContent)).toEqual([
      "Home Insurance",
    ]);
    await user.click(within(categories).getByRole("tab", { name: "What you can change" }));
    await user.click(within(categories).getByRole("columnheader", { name: /Category/ }).querySelector("button") as HTMLElement);
    const names = within(categories).getAllByRole("row").slice(1).map((row) => within(row).getAllByRole("cell")[0].textContent);
    expect(names).toEqual(["Fun", "Groceries"]);
  });

  test("shows an empty group's text", async () => {
    const user = userEvent.setup();
    trendsPage({ get_spending_trends: { ...TRENDS, category_compare: [ROWS[0]] } });
    const categories = await screen.findByRole("region", { name: "Average Spend by Category" });
    await user.click(within(categories).getByRole("tab", { name: "Bills you can't easily change" }));
    expect(within(categories).getByText("No categories fall into this group. Try Everything.")).toBeTruthy();
  });
});

describe("the trends insight", () => {
  test("asks once the request has been stable for 400 ms, then keeps it per window and language", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true, toFake: ["setTimeout", "clearTimeout"] });
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    const { bridge, i18n } = trendsPage();
    await screen.findByRole("region", { name: "Average Monthly Spend" });
    expect(screen.getByText("Reading your trends…")).toBeTruthy();
    await act(() => vi.advanceTimersByTimeAsync(INSIGHT_SETTLE_MS - 50));
    expect(bridge.callsOf("generate_trends_insight")).toHaveLength(0);
    await act(() => vi.advanceTimersByTimeAsync(100));
    expect(await screen.findByText("Groceries ran high")).toBeTruthy();
    expect(bridge.callsOf("generate_trends_insight")).toEqual([{ months: 6, window_label: "6M", locale: "en", categories: ROWS }]);

    await user.click(screen.getByRole("tab", { name: "3M" }));
    await act(() => vi.advanceTimersByTimeAsync(INSIGHT_SETTLE_MS + 50));
    await user.click(screen.getByRole("tab", { name: "6M" }));
    await act(() => vi.advanceTimersByTimeAsync(INSIGHT_SETTLE_MS + 50));
    await screen.findByText("Groceries ran high");
    expect(bridge.callsOf("generate_trends_insight").map((call) => call.months)).toEqual([6, 3]);

    await act(() => i18n.changeLanguage("fr"));
    await act(() => vi.advanceTimersByTimeAsync(INSIGHT_SETTLE_MS + 50));
    await waitFor(() => expect(bridge.callsOf("generate_trends_insight").map((call) => call.locale)).toEqual(["en", "en", "fr"]));
    expect(bridge.callsOf("generate_trends_insight")[2].window_label).toBe("6 M");
  });

  test.each([
    [{ type: "hosted_ai", code: "quota_exhausted", message: "quota", recoverable: true }, "You've used all of this month's Lodra Cloud AI requests.", true],
    [{ type: "hosted_ai", code: "validation", message: "bad", recoverable: false }, /Lodra couldn't send that request/, false],
    [{ type: "ai_service", message: "timeout" }, "AI trend summary isn't available right now.", true],
  ])("a failure %o shows its message, Retry when retryable", async (error, message, retryable) => {
    const user = userEvent.setup();
    const { bridge } = trendsPage();
    bridge.fail("generate_trends_insight", error);
    expect(await screen.findByText(message)).toBeTruthy();
    expect(screen.getByText(/Everything else on this page works without it/)).toBeTruthy();
    const retry = screen.queryByRole("button", { name: "Retry" });
    expect(retry !== null).toBe(retryable);
    expect(bridge.callsOf("generate_trends_insight")).toHaveLength(1);
    if (retry) {
      bridge.on("generate_trends_insight", INSIGHT);
      await user.click(retry);
      expect(await screen.findByText("Groceries ran high")).toBeTruthy();
      expect(bridge.callsOf("generate_trends_insight")).toHaveLength(2);
    }
  });

  test("without a provider or premium, points to Settings and asks nothing", async () => {
    const { bridge } = trendsPage({ get_ai_config: { provider: "bedrock", configured: false } });
    expect(await screen.findByText(/AI insights are available once you configure a provider/)).toBeTruthy();
    const links = screen.getAllByRole("link", { name: "Settings" }).map((link) => link.getAttribute("href"));
    expect(links).toContain("/settings/ai-provider?section=reading");
    expect(bridge.callsOf("generate_trends_insight")).toEqual([]);
  });

  test("the hosted premium makes it available", async () => {
    trendsPage({
      get_ai_config: { provider: "bedrock", configured: false },
      get_auth_session: { status: "LoggedIn", email: "a@b.c", name: "A" },
      get_cloud_ai_premium: true,
    });
    expect(await screen.findByText("Groceries ran high")).toBeTruthy();
  });

  test("without any target, asks for targets instead", async () => {
    const { bridge } = trendsPage({ get_spending_trends: { ...TRENDS, category_compare: [ROWS[2]] } });
    expect(await screen.findByText("Set targets to compare against")).toBeTruthy();
    expect(screen.getByRole("link", { name: "Open your budget" }).getAttribute("href")).toBe("/spending/budget");
    expect(bridge.callsOf("generate_trends_insight")).toEqual([]);
  });

  test("reads in French", async () => {
    trendsPage({}, "fr");
    expect(await screen.findByRole("region", { name: "Dépenses mensuelles moyennes" })).toBeTruthy();
    expect(screen.getByRole("tab", { name: "6 M" }).getAttribute("aria-selected")).toBe("true");
  });
});
