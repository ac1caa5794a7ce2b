import { waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, test } from "vitest";
import { setValuesHidden } from "../../../preferences";
import type { FinancialHealthDetail } from "../../../records";
import { renderApp, screen } from "../../../test/renderApp";
import { monthsDone, parseTargetMonths, reasoningMonths, stepState } from "./moneyPlan";
import { surplusDomain } from "./SurplusTrendChart";

const PATH = "/wealth/where-to-put-your-money";

const DETAIL: FinancialHealthDetail = {
  data_sufficient: true,
  emergency_fund: { coverage_months: 2.5, target_months: 6, progress_ratio: 0.4166, status: "underfunded" },
  savings: { savings_rate_percent: 12.6, avg_monthly_surplus_cents: 42000 },
  figures: {
    liquid_savings_cents: 500000,
    avg_monthly_expenses_cents: 200000,
    avg_monthly_income_cents: 242000,
    credit_card_debt_cents: 0,
    expense_month_count: 4,
    income_month_count: 4,
  },
  waterfall: {
    current_step: "build_emergency_fund",
    completed_steps: [],
    reasoning_key: "build_emergency_fund",
    reasoning_params: {
      coverage_months: 2.5,
      target_months: 6,
      credit_card_debt_cents: 0,
      avg_monthly_surplus_cents: 42000,
      liquid_savings_cents: 500000,
      avg_monthly_expenses_cents: 200000,
    },
  },
  top_discretionary_categories: [
    { category_id: 7, category_name: "Restaurants", group_name: "Fun", avg_monthly_spend_cents: 31050 },
    { category_id: 8, category_name: "Streaming", group_name: "Fun", avg_monthly_spend_cents: 4500 },
  ],
  monthly_surplus_trend: [
    { month: "2026-01", income_cents: 240000, expense_cents: 200000, surplus_cents: 40000 },
    { month: "2026-02", income_cents: 240000, expense_cents: 260000, surplus_cents: -20000 },
  ],
};

const open = (detail: unknown = DETAIL, replies: Record<string, unknown> = {}, language: "en" | "fr" = "en") =>
  renderApp(PATH, { get_financial_health_detail: detail, get_tfsa_accumulated_limit: null, get_financial_health_summary: {}, ...replies }, language);

const panel = (title: string) => screen.getByRole("region", { name: title });

describe("the plan's arithmetic", () => {
  test.each([
    ["build_emergency_fund", "build_emergency_fund", [], "current"],
    ["build_emergency_fund", "pay_high_interest_debt", ["build_emergency_fund"], "done"],
    ["invest_surplus", "pay_high_interest_debt", ["build_emergency_fund"], "later"],
  ])("step %s with %s current → %s", (step, current, completed, state) => expect(stepState(step, current, completed)).toBe(state));

  test.each([
    [11.96, "12.0"],
    [12, "12+"],
    [40, "12+"],
    [null, "0.0"],
    [2.54, "2.5"],
  ])("reasoning months %s → %s", (months, text) => expect(reasoningMonths(months, (value) => value.toFixed(1))).toBe(text));

  test.each([
    ["24", 24],
    ["1", 1],
    [" 6 ", 6],
    ["25", null],
    ["0", null],
    ["2.5", null],
    ["abc", null],
    ["-3", null],
    ["", null],
  ])("target %j → %s", (text, months) => expect(parseTargetMonths(text)).toBe(months));

  test.each([
    [0, 0],
    [2, 2],
    [3, 3],
    [7, 3],
  ])("%i finished months count as %i of three", (count, done) => expect(monthsDone(count)).toBe(done));
});

describe("Where to put your money", () => {
  test("without enough history it says how far along the months are", async () => {
    open({ ...DETAIL, data_sufficient: false, emergency_fund: null, figures: { ...DETAIL.figures, expense_month_count: 1 } });
    expect(await screen.findByText("Come back in a couple of months")).toBeInTheDocument();
    expect(screen.getByText(/You have 1 so far\./)).toBeInTheDocument();
    expect(screen.getByRole("meter", { name: "Finished months of spending" })).toHaveAttribute("aria-valuetext", "1 of 3 months");
    expect(screen.getByRole("link", { name: "Import transactions" })).toHaveAttribute("href", "/import");
    expect(screen.queryByText("Your order of operations")).toBeNull();
  });

  test("the order of operations marks done and current steps and explains the current one", async () => {
    const user = userEvent.setup();
    open({
      ...DETAIL,
      waterfall: { ...DETAIL.waterfall, current_step: "pay_high_interest_debt", completed_steps: ["build_emergency_fund"], reasoning_key: "pay_debt", reasoning_params: { ...DETAIL.waterfall.reasoning_params, credit_card_debt_cents: 123456, coverage_months: 14 } },
    });
    const steps = within(await screen.findByRole("region", { name: "Your order of operations" })).getAllByRole("listitem");
    expect(steps.map((step) => step.textContent)).toEqual([
      "1.Build emergency fundDone",
      "2.Pay down high-interest debtYou're hereWhy this comes first",
      "3.Contribute to registered accounts (TFSA/RRSP/FHSA)Comes later",
      "4.Invest your surplusComes later",
    ]);
    expect(steps[1]).toHaveAttribute("aria-current", "step");
    const why = within(steps[1]).getByRole("button", { name: "Why this comes first" });
    await user.click(why);
    expect(why).toHaveAttribute("aria-expanded", "true");
    expect(within(steps[1]).getByText(/you owe \$1,234\.56 on credit cards/)).toBeInTheDocument();
  });

  test.each([
    ["en", 1, "Worked out from your 1 completed month.", "averaged across your 1 completed month."],
    ["en", 2, "Worked out from your 2 completed months.", "averaged across your 2 completed months."],
    ["fr", 1, "Calculé à partir de 1 mois terminé.", "en moyenne sur 1 mois terminé."],
  ] as const)("the completed months in %s, %i of them, take the count's form", async (language, count, cushionNote, costsNote) => {
    open({ ...DETAIL, figures: { ...DETAIL.figures, expense_month_count: count } }, {}, language);
    expect(await screen.findByText(new RegExp(`^${cushionNote.replace(".", "\\.")}`))).toBeInTheDocument();
    expect(screen.getByText(new RegExp(`${costsNote.replace(".", "\\.")}$`))).toBeInTheDocument();
  });

  test("the cushion, the savings rate, the trend and the flexible costs read the reply", async () => {
    open();
    const cushion = await screen.findByRole("region", { name: "Your savings cushion" });
    expect(within(cushion).getByText("2.5 months")).toBeInTheDocument();
    expect(within(cushion).getByText("Not there yet")).toBeInTheDocument();
    expect(within(cushion).getByRole("meter")).toHaveAttribute("aria-valuenow", "42");
    expect(within(cushion).getByText("$5,000.00 in chequing and savings, against $2,000.00 of spending in a typical month.")).toBeInTheDocument();
    expect(within(cushion).getByText(/Worked out from your 4 completed months/)).toBeInTheDocument();

    const savings = panel("What you're able to save");
    expect(within(savings).getByText("13%")).toBeInTheDocument();
    expect(within(savings).getByText("of what you earn — about $420.00 left over in a typical month")).toBeInTheDocument();
    const trend = within(savings).getByRole("table", { name: "What was left over each month" });
    expect(within(trend).getAllByRole("row").slice(1).map((row) => row.textContent)).toEqual(["Jan 2026$400.00", "Feb 2026-$200.00"]);
    expect(within(savings).getByText("$310.50 / mo")).toBeInTheDocument();
    expect(within(savings).getByText("Restaurants")).toBeInTheDocument();
  });

  test.each([
    [{ coverage_months: 12, status: "funded" }, "More than 12 months", "Fully covered"],
    [{ coverage_months: 5.04, status: "approaching" }, "5.0 months", "Getting there"],
  ])("cushion %o reads %s, %s", async (fund, months, status) => {
    open({ ...DETAIL, emergency_fund: { ...DETAIL.emergency_fund, ...fund } });
    const cushion = await screen.findByRole("region", { name: "Your savings cushion" });
    expect(within(cushion).getByText(months)).toBeInTheDocument();
    expect(within(cushion).getByText(status)).toBeInTheDocument();
  });

  test("a shortfall has its own wording", async () => {
    open({ ...DETAIL, savings: { savings_rate_percent: -5, avg_monthly_surplus_cents: -10000 } });
    expect(await screen.findByText("of what you earn — you're spending about $100.00 more than you earn in a typical month")).toBeInTheDocument();
  });

  test("without income there is a link to add it, and without a month there is no trend", async () => {
    open({ ...DETAIL, savings: { savings_rate_percent: null, avg_monthly_surplus_cents: null }, monthly_surplus_trend: [] });
    expect(await screen.findByRole("link", { name: "Add income to see your savings rate." })).toHaveAttribute("href", "/spending/income");
    expect(screen.getByText("Track a full month to see your savings trend.")).toBeInTheDocument();
  });

  test.each(["0", "25", "2.5", "abc"])("a cushion target of %j is refused with the message and not sent", async (typed) => {
    const user = userEvent.setup();
    const { bridge } = open();
    await user.click(await screen.findByRole("button", { name: "Months of spending to aim for" }));
    const field = screen.getByRole("textbox", { name: "Months of spending to aim for" });
    await user.clear(field);
    await user.type(field, `${typed}{Enter}`);
    expect(screen.getByRole("alert")).toHaveTextContent("Enter a whole number between 1 and 24");
    expect(field).toHaveAttribute("aria-invalid", "true");
    expect(bridge.callsOf("set_emergency_fund_target")).toEqual([]);
  });

  test("a valid target is saved with Enter, refreshes the plan and returns focus", async () => {
    const user = userEvent.setup();
    const { bridge } = open(DETAIL, { set_emergency_fund_target: null });
    await user.click(await screen.findByRole("button", { name: "Months of spending to aim for" }));
    const field = screen.getByRole("textbox", { name: "Months of spending to aim for" });
    await user.clear(field);
    await user.type(field, "24{Enter}");
    await waitFor(() => expect(bridge.callsOf("set_emergency_fund_target")).toEqual([{ months: 24 }]));
    await waitFor(() => expect(bridge.callsOf("get_financial_health_detail").length).toBe(2));
    expect(await screen.findByText("Emergency fund target updated")).toBeInTheDocument();
    await waitFor(() => expect(screen.getByRole("button", { name: "Months of spending to aim for" })).toHaveFocus());
  });

  test("while the save runs the value keeps focus and cannot be opened again", async () => {
    const user = userEvent.setup();
    let answer: (value: null) => void = () => {};
    const { bridge } = open(DETAIL, { set_emergency_fund_target: () => new Promise((resolve) => (answer = resolve)) });
    await user.click(await screen.findByRole("button", { name: "Months of spending to aim for" }));
    await user.type(screen.getByRole("textbox", { name: "Months of spending to aim for" }), "{Backspace}9{Enter}");
    const value = screen.getByRole("button", { name: "Months of spending to aim for" });
    await waitFor(() => expect(value).toHaveAttribute("aria-disabled", "true"));
    await waitFor(() => expect(value).toHaveFocus());
    await user.click(value);
    expect(screen.queryByRole("textbox", { name: "Months of spending to aim for" })).toBeNull();
    answer(null);
    await waitFor(() => expect(value).toHaveAttribute("aria-disabled", "false"));
    expect(bridge.callsOf("set_emergency_fund_target")).toEqual([{ months: 9 }]);
  });

  test("Escape and an unchanged value close the field without saving", async () => {
    const user = userEvent.setup();
    const { bridge } = open(DETAIL, { set_emergency_fund_target: null });
    await user.click(await screen.findByRole("button", { name: "Months of spending to aim for" }));
    await user.type(screen.getByRole("textbox", { name: "Months of spending to aim for" }), "{Backspace}9{Escape}");
    expect(screen.getByRole("button", { name: "Months of spending to aim for" })).toHaveTextContent("6 months");
    await user.click(screen.getByRole("button", { name: "Months of spending to aim for" }));
    await user.type(screen.getByRole("textbox", { name: "Months of spending to aim for" }), "{Enter}");
    expect(screen.getByRole("button", { name: "Months of spending to aim for" })).toBeInTheDocument();
    expect(bridge.callsOf("set_emergency_fund_target")).toEqual([]);
  });

  test("a failed save says so", async () => {
    const user = userEvent.setup();
    const { bridge } = open();
    bridge.fail("set_emergency_fund_target", { kind: "database", message: "locked" });
    await user.click(await screen.findByRole("button", { name: "Months of spending to aim for" }));
    await user.type(screen.getByRole("textbox", { name: "Months of spending to aim for" }), "{Backspace}8{Enter}");
    expect(await screen.findByText("Failed to save changes")).toBeInTheDocument();
  });

  test.each([
    ["a reply", { total_cents: 10250000, eligible_from_year: 2012, known_through_year: 2026 }, true],
    ["null", null, false],
  ])("the TFSA room with %s", async (_name, room, shown) => {
    open(DETAIL, { get_tfsa_accumulated_limit: room });
    await screen.findByRole("region", { name: "Your savings cushion" });
    if (shown) {
      const card = await screen.findByRole("region", { name: "Total TFSA room accumulated" });
      expect(within(card).getByText("$102,500.00")).toBeInTheDocument();
      expect(within(card).getByText("Total room accumulated since 2012 — not your remaining room.")).toBeInTheDocument();
    } else {
      expect(screen.queryByRole("region", { name: "Total TFSA room accumulated" })).toBeNull();
    }
  });

  test("a failing TFSA read hides its panel", async () => {
    const { bridge } = renderApp(PATH, { get_financial_health_detail: DETAIL });
    bridge.fail("get_tfsa_accumulated_limit", { kind: "validation", message: "no birth date" });
    await screen.findByRole("region", { name: "Your savings cushion" });
    expect(screen.queryByRole("region", { name: "Total TFSA room accumulated" })).toBeNull();
  });

  test("a failing plan read shows the error with a retry", async () => {
    const { bridge } = renderApp(PATH, {});
    bridge.fail("get_financial_health_detail", { kind: "database", message: "locked" });
    expect(await screen.findByRole("button", { name: "Try again" })).toBeInTheDocument();
  });

  test("amounts are masked when values are hidden, in the chart's table too", async () => {
    setValuesHidden(true);
    try {
      open();
      const savings = await screen.findByRole("region", { name: "What you're able to save" });
      expect(within(savings).queryByText(/\$400\.00/)).toBeNull();
      expect(within(savings).getAllByText("Amount hidden").length).toBeGreaterThan(1);
    } finally {
      setValuesHidden(false);
    }
  });

  test("French", async () => {
    open(DETAIL, {}, "fr");
    expect(await screen.findByRole("region", { name: "Votre coussin d'épargne" })).toBeInTheDocument();
    expect(screen.getByText("Votre ordre des priorités")).toBeInTheDocument();
    expect(screen.getByText("13 %")).toBeInTheDocument();
  });
});

describe("the surplus chart's range", () => {
  test.each([
    ["one month below zero", [-8812, -8812], [-8812, 0]],
    ["one month above zero", [5000, 5000], [0, 5000]],
    ["both signs", [-200, 400], [-200, 400]],
    ["nothing but zeros", [0, 0], [0, 100]],
  ] as const)("%s", (_what, data, domain) => expect(surplusDomain(data)).toEqual(domain));
});
