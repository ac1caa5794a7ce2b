import { waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, test } from "vitest";
import type { YearlySummary } from "../../records";
import { renderApp, screen } from "../../test/renderApp";
import { categoryShares, monthBars, yearAverage } from "./trendsFigures";

const THIS_YEAR = new Date().getFullYear();

function summary(year: number, overrides: Partial<YearlySummary> = {}): YearlySummary {
  return {
    year,
    is_current_year: year === THIS_YEAR,
    total_spent_cents: 120_000,
    total_income_cents: 300_000,
    cash_flow_net_cents: 180_000,
    net_worth_gain_available: false,
    top_categories: [],
    monthly_totals: Array.from({ length: 12 }, (_, index) => ({
      month: `${year}-${String(index + 1).padStart(2, "0")}`,
      total_cents: 10_000,
    })),
    all_categories: [
      { category_id: 1, category_name: "Rent", spent_cents: 90_000 },
      { category_id: 2, category_name: "Groceries", spent_cents: 30_000 },
    ],
    available_years: [THIS_YEAR, THIS_YEAR - 1],
    ...overrides,
  };
}

const yearPage = (replies: Record<string, unknown> = {}) =>
  renderApp("/insights/year-summary", {
    get_yearly_summary: (args: Record<string, unknown>) =>
      args.year === THIS_YEAR ? summary(THIS_YEAR) : summary(Number(args.year), { net_worth_gain_available: true, net_worth_gain_cents: 55_000 }),
    ...replies,
  });

describe("year arithmetic", () => {
  test("a past year averages its twelve months; the current one its months so far", () => {
    const past = summary(2020).monthly_totals;
    expect(yearAverage(monthBars(past, "2020-12"))).toBe(10_000);
    expect(monthBars(past, "2020-03")).toHaveLength(3);
    expect(yearAverage([])).toBe(0);
  });

  test("shares of the year's spending, largest first", () => {
    expect(categoryShares(summary(2020).all_categories.slice().reverse(), 120_000).map((row) => [row.category_name, row.percent])).toEqual([
      ["Rent", 75],
      ["Groceries", 25],
    ]);
    expect(categoryShares([{ category_id: 1, category_name: "A", spent_cents: 5 }], 0)[0].share).toBe(0);
  });
});

describe("Year summary", () => {
  test("the current year's totals, chart and categories", async () => {
    const { bridge } = yearPage();
    const totals = await screen.findByRole("region", { name: `${THIS_YEAR} Year to Date` });
    expect(within(totals).getByText("$1,200.00")).toBeTruthy();
    expect(within(totals).getByText("$3,000.00")).toBeTruthy();
    expect(within(totals).getByText("+$1,800.00")).toBeTruthy();
    expect(within(totals).getByText("Update account balances to track year-over-year gain.")).toBeTruthy();
    const chart = screen.getByRole("region", { name: "Year to Date Average Monthly Spend" });
    expect(within(chart).getAllByText("$100.00").length).toBeGreaterThan(1);
    const categories = screen.getByRole("region", { name: "Every category" });
    expect(within(categories).getByText("75% of spending")).toBeTruthy();
    expect(bridge.callsOf("get_yearly_summary")).toEqual([{ year: THIS_YEAR }]);
  });

  test("another year's tab reads that year", async () => {
    const user = userEvent.setup();
    const { bridge } = yearPage();
    await user.click(await screen.findByRole("tab", { name: String(THIS_YEAR - 1) }));
    expect(await screen.findByRole("region", { name: String(THIS_YEAR - 1) })).toBeTruthy();
    expect(screen.getByRole("region", { name: "Average Monthly Spend" })).toBeTruthy();
    expect(screen.getByText("+$550.00")).toBeTruthy();
    await waitFor(() => expect(bridge.callsOf("get_yearly_summary")).toContainEqual({ year: THIS_YEAR - 1 }));
    expect(screen.getByRole("tab", { name: String(THIS_YEAR) })).toBeTruthy();
  });

  test("a year with nothing spent and no income", async () => {
    yearPage({ get_yearly_summary: summary(THIS_YEAR, { total_spent_cents: 0, total_income_cents: 0, all_categories: [] }) });
    expect(await screen.findByText("Nothing recorded for this year")).toBeTruthy();
  });

  test("a failed read shows the card's error", async () => {
    yearPage({ get_yearly_summary: () => Promise.reject({ type: "database", message: "disk" }) });
    expect(await screen.findByRole("button", { name: "Try again" })).toBeTruthy();
  });
});
