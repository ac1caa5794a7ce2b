import { waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, test } from "vitest";
import { setValuesHidden } from "../../preferences";
import { renderApp, screen } from "../../test/renderApp";
import { budgetBadge, netWorthTrend, spentOfIncomePercent } from "./todayFigures";

const MONTH = {
  get_budget_summary: { total_target_cents: 50000, total_spent_cents: 60000, remaining_cents: -10000, month: "2026-03", average_monthly_income_cents: 0, income_month_count: 0 },
  get_income_total: { total_cents: 10000, month: "2026-03" },
  get_top_budget_categories: [
    { id: 1, name: "Groceries", group_name: "Everyday", target_cents: 30000, spent_cents: 45000, percentage: 150 },
    { id: 2, name: "Transit", group_name: "Everyday", target_cents: 10000, spent_cents: 10000, percentage: 100 },
    { id: 3, name: "Fun", group_name: "Everyday", target_cents: 10000, spent_cents: 5000, percentage: 50 },
  ],
  get_spending_breakdown: [{ category_id: 1, category_name: "Groceries", spent_cents: 45000 }],
  get_current_net_worth: { total_cents: 1250000, cash_cents: 250000, investments_cents: 900000, assets_cents: 100000, liabilities_cents: 0 },
  get_recent_net_worth_snapshots: [
    { total_cents: 1000000, snapshot_date: "2026-01-31" },
    { total_cents: 1200000, snapshot_date: "2026-02-28" },
    { total_cents: 1250000, snapshot_date: "2026-03-10" },
  ],
  get_savings_projects_summary: { active_project_count: 2, total_saved_cents: 30000, total_target_cents: 120000 },
  get_financial_health_summary: {
    data_sufficient: true,
    emergency_fund: { coverage_months: 3.5, target_months: 6, progress_ratio: 0.58, status: "underfunded" },
    savings: { savings_rate_percent: 12.5, avg_monthly_surplus_cents: 42000 },
    waterfall: { current_step: "build_emergency_fund", action_line_key: "build_emergency_fund" },
  },
  get_yearly_summary: {
    year: 2026,
    is_current_year: true,
    total_spent_cents: 180000,
    total_income_cents: 0,
    cash_flow_net_cents: 0,
    net_worth_gain_available: false,
    top_categories: [{ category_id: 1, category_name: "Groceries", spent_cents: 120000 }],
    monthly_totals: [],
    all_categories: [],
    available_years: [2026],
  },
  get_latest_expense: { id: 5, merchant: "Metro", amount_cents: 4512, budget_category_id: 1, account_id: null, date: "2026-03-09", source: "manual", created_at: "" },
};

const today = (replies: Record<string, unknown> = {}, language: "en" | "fr" = "en") =>
  renderApp("/?period=2026-03", { ...MONTH, ...replies }, language);

const card = (title: string | RegExp) => screen.getByRole("region", { name: title });

describe("Today's arithmetic", () => {
  test.each([
    [50000, 60000, { kind: "over", percent: 20 }],
    [50000, 50000, { kind: "left", percent: 0 }],
    [50000, 12345, { kind: "left", percent: 75 }],
    [30000, 100000, { kind: "over", percent: 233 }],
  ])("target %i, spent %i → %o", (target, spent, badge) => expect(budgetBadge(target, spent)).toEqual(badge));

  test.each([
    [10000, 1000000, 999],
    [10000, 5000, 50],
    [30000, 10000, 33],
  ])("income %i, spent %i → %i%%", (income, spent, percent) => expect(spentOfIncomePercent(income, spent)).toBe(percent));

  test.each([
    [[], null],
    [[{ total_cents: 5, snapshot_date: "2026-01-01" }], null],
    [[100000, 120000], { differenceCents: 20000, percent: 20 }],
    [[120000, 90000], { differenceCents: -30000, percent: 25 }],
    [[0, 5000], { differenceCents: 5000, percent: 0 }],
    [[-100000, -50000], { differenceCents: 50000, percent: 50 }],
  ])("trend of %o", (totals, expected) => {
    const points = (totals as Array<number | { total_cents: number; snapshot_date: string }>).map((value) =>
      typeof value === "number" ? { total_cents: value, snapshot_date: "2026-01-01" } : value,
    );
    expect(netWorthTrend(points)).toEqual(expected);
  });
});

describe("Today", () => {
  test("every card shows its command's figures for the chosen month", async () => {
    const { bridge } = today();
    await screen.findByText("Last expense: Mar 9, 2026 · Metro · $45.12");
    const budget = card("Budget Remaining — March 2026");
    expect(within(budget).getByText("-$100.00")).toBeInTheDocument();
    expect(within(budget).getByText("20% over")).toBeInTheDocument();
    expect(within(budget).getByRole("meter", { name: "Budget spent" })).toHaveAttribute("aria-valuetext", "$600.00 spent of $500.00");
    const flow = card("Cash flow");
    expect(within(flow).getByText("-$500.00")).toBeInTheDocument();
    expect(within(flow).getByText("Spent more than came in")).toBeInTheDocument();
    expect(within(flow).getByText("600% of what came in has been spent")).toBeInTheDocument();
    const health = card("Financial health");
    expect(within(health).getByText("Build your emergency fund")).toBeInTheDocument();
    expect(within(health).getByText("You have 3.5 months of spending covered — you're aiming for 6 months.")).toBeInTheDocument();
    expect(within(health).getByText("You're keeping 12.5% of what you earn — about $420.00 left over in a typical month.")).toBeInTheDocument();
    const worth = card("Net worth");
    expect(within(worth).getByRole("link", { name: "$12,500.00" })).toBeInTheDocument();
    expect(within(worth).getByText("+$500.00")).toBeInTheDocument();
    expect(within(worth).getByText(/\(4\.2%\)/)).toBeInTheDocument();
    expect(within(worth).getByRole("table", { name: "Net worth at each snapshot" })).toBeInTheDocument();
    expect(within(card("Cash")).getByText("$2,500.00")).toBeInTheDocument();
    expect(within(card("Investments")).getByText("$9,000.00")).toBeInTheDocument();
    expect(within(card("Assets")).getByText("$1,000.00")).toBeInTheDocument();
    expect(within(card("Saved toward goals")).getByText("$300.00 of $1,200.00 across 2 goals")).toBeInTheDocument();
    const year = card("2026 Year to Date");
    expect(within(year).getByText("$1,800.00")).toBeInTheDocument();
    expect(within(year).getByText("Update account balances to track year-over-year gain.")).toBeInTheDocument();
    const top = card("Top Categories by Spending — March 2026");
    expect(within(top).getByRole("listitem", { name: "Groceries, $450.00 of $300.00 spent, over by $150.00" })).toBeInTheDocument();
    expect(within(top).getByRole("listitem", { name: "Transit, $100.00 of $100.00 spent, fully spent" })).toBeInTheDocument();
    expect(within(top).getByRole("listitem", { name: "Fun, $50.00 of $100.00 spent, $50.00 left" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Spending Breakdown — March 2026" })).toHaveAttribute("aria-expanded", "true");
    expect(bridge.callsOf("get_budget_summary")).toEqual([{ year: 2026, month: 3 }]);
    expect(bridge.callsOf("get_top_budget_categories")).toEqual([{ year: 2026, month: 3, limit: 5 }]);
    expect(bridge.callsOf("get_recent_net_worth_snapshots")).toEqual([{ limit: 12 }]);
    expect(bridge.callsOf("get_yearly_summary")).toEqual([{ year: 2026 }]);
  });

  test("each read once per visit", async () => {
    const { bridge } = today();
    await screen.findByText("Build your emergency fund");
    await screen.findByText("$300.00 of $1,200.00 across 2 goals");
    for (const command of Object.keys(MONTH)) expect(bridge.callsOf(command), command).toHaveLength(1);
  });

  test("nulls and empties: no expense, no budget, no income, no accounts, no savings rate, no goals", async () => {
    today({
      get_latest_expense: null,
      get_budget_summary: { ...MONTH.get_budget_summary, total_target_cents: 0, total_spent_cents: 0, remaining_cents: 0 },
      get_income_total: { total_cents: 0, month: "2026-03" },
      get_current_net_worth: { total_cents: 0, cash_cents: 0, investments_cents: 0, assets_cents: 0, liabilities_cents: 0 },
      get_savings_projects_summary: { active_project_count: 0, total_saved_cents: 0, total_target_cents: 0 },
      get_financial_health_summary: { ...MONTH.get_financial_health_summary, savings: { avg_monthly_surplus_cents: 0 } },
      get_spending_breakdown: [],
      get_yearly_summary: { ...MONTH.get_yearly_summary, total_spent_cents: 0, top_categories: [] },
    });
    expect(await screen.findByText("No expenses yet")).toBeInTheDocument();
    expect(await screen.findByText("No budget yet. Create your first budget.")).toBeInTheDocument();
    expect(screen.getByRole("link", { name: /No income recorded this month/ })).toHaveAttribute("href", "/spending/income?period=2026-03");
    expect(await screen.findByText("No accounts or assets yet. Add your first account.")).toBeInTheDocument();
    expect(screen.getByRole("link", { name: "Add income to see your savings rate." })).toBeInTheDocument();
    expect(screen.getByText("No spending recorded yet this year.")).toBeInTheDocument();
    expect(screen.queryByRole("region", { name: "Saved toward goals" })).toBeNull();
    expect(screen.queryByText(/Top Categories by Spending/)).toBeNull();
    expect(screen.queryByText(/Spending Breakdown/)).toBeNull();
    expect(screen.queryByRole("region", { name: "Cash" })).toBeNull();
  });

  test("a negative surplus is a shortfall sentence; too little history is the empty state", async () => {
    today({ get_financial_health_summary: { ...MONTH.get_financial_health_summary, savings: { savings_rate_percent: -8, avg_monthly_surplus_cents: -12000 } } });
    expect(await screen.findByText("You're spending about $120.00 more than you earn in a typical month.")).toBeInTheDocument();
  });

  test("not enough history shows the card's empty state", async () => {
    today({ get_financial_health_summary: { data_sufficient: false, waterfall: { current_step: "build_emergency_fund", action_line_key: "build_emergency_fund" } } });
    expect(await screen.findByText("Not enough history yet")).toBeInTheDocument();
  });

  test("failing reads show their own card's error; the rest of the screen stays", async () => {
    const { bridge } = today();
    bridge.fail("get_savings_projects_summary", "Command get_savings_projects_summary not found");
    bridge.fail("get_budget_summary", { type: "validation", message: "Invalid period" });
    const goals = await screen.findByRole("region", { name: "Saved toward goals" });
    expect(await within(goals).findByText("This couldn't be loaded.")).toBeInTheDocument();
    expect(await within(card("Budget Remaining — March 2026")).findByText("This couldn't be loaded.")).toBeInTheDocument();
    expect(within(card("Net worth")).getByRole("link", { name: "$12,500.00" })).toBeInTheDocument();
  });

  test('a period the core refuses ("0000-01") shows the cards\' errors, never a crash', async () => {
    const refuseYearZero = (reply: unknown) => (args: Record<string, unknown>) => {
      if (args.year === 0) throw { type: "validation", message: "Invalid year", field: "year" };
      return reply;
    };
    renderApp("/?period=0000-01", {
      ...MONTH,
      get_budget_summary: refuseYearZero(MONTH.get_budget_summary),
      get_income_total: refuseYearZero(MONTH.get_income_total),
      get_top_budget_categories: refuseYearZero(MONTH.get_top_budget_categories),
      get_spending_breakdown: refuseYearZero(MONTH.get_spending_breakdown),
      get_yearly_summary: refuseYearZero(MONTH.get_yearly_summary),
    });
    await waitFor(() => expect(screen.getAllByText("This couldn't be loaded.").length).toBeGreaterThanOrEqual(3));
    expect(screen.getByRole("heading", { name: "Today" })).toBeInTheDocument();
    expect(await screen.findByText("Build your emergency fund")).toBeInTheDocument();
  });

  test("masked amounts: figures bulleted, sentences say Amount hidden, percentages stay", async () => {
    setValuesHidden(true);
    today();
    expect(await screen.findByText("Last expense: Mar 9, 2026 · Metro · Amount hidden")).toBeInTheDocument();
    const budget = card("Budget Remaining — March 2026");
    expect(within(budget).getByText("20% over")).toBeInTheDocument();
    expect(within(budget).queryByText("-$100.00")).toBeNull();
    expect(budget.querySelector("[data-masked] > [aria-hidden]")?.textContent).toBe("-$•••.••");
  });

  test("the set-up banner shows while set-up is incomplete, and Dismiss keeps it away", async () => {
    today({ check_onboarding_status: { needs_onboarding: false, setup_incomplete: true } });
    await userEvent.click(await screen.findByRole("button", { name: "Dismiss" }));
    expect(screen.queryByText("Finish setting up")).toBeNull();
    expect(window.localStorage.getItem("finance.onboarding.dismissed")).toBe("true");
  });

  test("French, without a reload", async () => {
    const { i18n } = today();
    await screen.findByText("20% over");
    await i18n.changeLanguage("fr");
    await waitFor(() => expect(screen.getByRole("region", { name: "Budget restant — mars 2026" })).toBeInTheDocument());
    expect(within(card("Budget restant — mars 2026")).getByText(/^-100,00/)).toBeInTheDocument();
  });
});
