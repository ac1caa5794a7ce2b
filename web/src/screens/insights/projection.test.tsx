import { userEvent } from "@testing-library/user-event";
import { within } from "@testing-library/react";
import { describe, expect, test } from "vitest";
import type { ProjectionInput } from "../../records";
import { renderApp, screen } from "../../test/renderApp";
import { formatRate } from "./ProjectionScreen";

const CHEQUING_ONLY: ProjectionInput = {
  account_balances: [{ account_type: "chequing", total_cents: 100_000 }],
  asset_values: [],
  avg_monthly_income_cents: 0,
  avg_monthly_expense_cents: 0,
  income_month_count: 0,
  expense_month_count: 0,
};

const projectionPage = (input: unknown, language: "en" | "fr" = "en") =>
  renderApp("/insights/projection", { get_projection_input: input }, language);

describe("Projection", () => {
  test("a lone chequing balance stays flat, with the caution", async () => {
    projectionPage(CHEQUING_ONLY);
    expect(await screen.findByRole("note")).toHaveProperty("textContent", "No income or expense history — projection based on asset growth only.");
    const card = screen.getByRole("region", { name: "Projected Net Worth" });
    const table = within(card).getByRole("table", { name: "Projected net worth month by month" });
    const rows = within(table).getAllByRole("row").slice(1) as HTMLTableRowElement[];
    expect(rows).toHaveLength(61);
    // The value column of each month's row (a role query per row took most of the test's time).
    expect(new Set(rows.map((row) => row.cells[1].textContent))).toEqual(new Set(["$1,000.00"]));
    expect(screen.getByRole("tab", { name: "5Y" }).getAttribute("aria-selected")).toBe("true");
  });

  test("each horizon draws its months", async () => {
    const user = userEvent.setup();
    projectionPage({ ...CHEQUING_ONLY, account_balances: [{ account_type: "tfsa", total_cents: 1_000_000 }] });
    await user.click(await screen.findByRole("tab", { name: "20Y" }));
    const table = screen.getByRole("table", { name: "Projected net worth month by month" });
    expect(within(table).getAllByRole("row")).toHaveLength(242);
    await user.click(screen.getByRole("tab", { name: "6M" }));
    expect(within(screen.getByRole("table", { name: "Projected net worth month by month" })).getAllByRole("row")).toHaveLength(8);
  });

  test("shows the assumed cash flow and growth", async () => {
    projectionPage({ ...CHEQUING_ONLY, avg_monthly_income_cents: 500_000, avg_monthly_expense_cents: 320_000, income_month_count: 7, expense_month_count: 5 });
    const cash = await screen.findByRole("region", { name: "Assumed cash flow" });
    expect(within(cash).getByText("From 7 months you've recorded")).toBeTruthy();
    expect(within(cash).getByText("+$1,800.00")).toBeTruthy();
    expect(within(cash).getByText("3.0% a year, in line with wages")).toBeTruthy();
    expect(within(cash).getByText("2.0% a year, in line with inflation")).toBeTruthy();
    const growth = screen.getByRole("region", { name: "Assumed yearly growth" });
    expect(["+7.0%", "+3.9%", "-15.0%", "0.0%"].every((rate) => within(growth).queryByText(rate))).toBe(true);
    expect(screen.queryByRole("note")).toBeNull();
  });

  test("with nothing to project from, points to accounts", async () => {
    projectionPage({ ...CHEQUING_ONLY, account_balances: [] });
    expect(await screen.findByText("Nothing to project from yet")).toBeTruthy();
    expect(screen.getByRole("link", { name: "Go to Accounts" }).getAttribute("href")).toBe("/wealth/accounts");
  });

  test("a failed read shows the card's error", async () => {
    projectionPage(() => Promise.reject({ type: "database", message: "disk" }));
    expect(await screen.findByRole("button", { name: "Try again" })).toBeTruthy();
  });

  test.each([
    [0.07, "en", "+7.0%"],
    [-0.15, "en", "-15.0%"],
    [0, "en", "0.0%"],
    [0.039, "fr", "+3,9 %"],
  ])("rate %d in %s reads %s", (rate, language, text) => {
    expect(formatRate(rate, language).replace(/\s/g, " ")).toBe(text);
  });
});
