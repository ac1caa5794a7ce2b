import { waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, test } from "vitest";
import { renderApp, screen } from "../../test/renderApp";
import { dayOfMonthProblem } from "../formRules";
import { activeTotal } from "./recurringRows";

const EXPENSE_TEMPLATES = [
  { id: 1, merchant: "Hydro", amount_cents: 9000, budget_category_id: 10, day_of_month: 15, is_active: true, created_at: "", updated_at: "" },
  { id: 2, merchant: "Gym", amount_cents: 4000, budget_category_id: 10, day_of_month: 1, is_active: false, created_at: "", updated_at: "" },
];
const INCOME_TEMPLATES = [
  { id: 5, source_id: 3, source_name: "Acme payroll", income_type: "employment", amount_cents: 250000, day_of_month: 31, account_id: null, is_active: true, created_at: "", updated_at: "" },
];

function recurring(replies: Record<string, unknown> = {}) {
  return renderApp("/spending/recurring", {
    get_recurring_templates: EXPENSE_TEMPLATES,
    get_recurring_income_templates: INCOME_TEMPLATES,
    get_all_budget_categories: [{ id: 10, group_id: 1, name: "Utilities", target_cents: 0, sort_order: 0, created_at: "" }],
    get_budget_groups: [{ id: 1, name: "Home", sort_order: 0, created_at: "", is_deleted: false }],
    get_income_sources: [{ id: 3, name: "Acme payroll", income_type: "employment", last_amount_cents: null, last_month: null, created_at: "", updated_at: "" }],
    get_accounts: [],
    ...replies,
  });
}

describe("recurring rules", () => {
  test.each([
    ["", "required"],
    ["  ", "required"],
    ["0", "range"],
    ["32", "range"],
    ["3.5", "range"],
    ["-1", "range"],
    ["1", null],
    ["31", null],
    [" 28 ", null],
  ])("day %j: %s", (text, problem) => {
    expect(dayOfMonthProblem(text)).toBe(problem);
  });

  test("only active templates count toward the monthly totals", () => {
    expect(activeTotal(EXPENSE_TEMPLATES)).toEqual({ cents: 9000, count: 1 });
  });
});

describe("recurring screen", () => {
  test("each read once per visit", async () => {
    const { bridge } = recurring();
    await screen.findByText("Hydro");
    for (const command of ["get_recurring_templates", "get_recurring_income_templates", "get_all_budget_categories"]) expect(bridge.callsOf(command), command).toHaveLength(1);
  });

  test("both kinds in one table sorted by name, with the two totals", async () => {
    recurring();
    expect(await screen.findByText("Across 1 bill added automatically")).toBeInTheDocument();
    expect(screen.getByText("Across 1 income item added automatically")).toBeInTheDocument();
    const names = screen.getAllByRole("row").slice(1).map((row) => within(row).getAllByRole("cell")[1].textContent);
    expect(names).toEqual(["Acme payroll", "Gym", "Hydro"]);
    expect(screen.getByText("Day 31 of each month")).toBeInTheDocument();
    expect(screen.getAllByText("Utilities", { selector: "td" })).toHaveLength(2);
  });

  test("the switch sends the whole template with is_active flipped", async () => {
    const user = userEvent.setup();
    const { bridge } = recurring({ update_recurring_template: EXPENSE_TEMPLATES[1], update_recurring_income_template: INCOME_TEMPLATES[0] });
    await user.click(await screen.findByRole("switch", { name: "Add Gym automatically" }));
    await waitFor(() =>
      expect(bridge.callsOf("update_recurring_template")).toEqual([
        { id: 2, merchant: "Gym", amount_cents: 4000, budget_category_id: 10, day_of_month: 1, is_active: true },
      ]),
    );
    await user.click(screen.getByRole("switch", { name: "Pause Acme payroll" }));
    await waitFor(() =>
      expect(bridge.callsOf("update_recurring_income_template")).toEqual([
        { id: 5, source_id: 3, amount_cents: 250000, day_of_month: 31, account_id: null, is_active: false },
      ]),
    );
  });

  test("a new bill: day 32 is refused before sending, day 31 is accepted", async () => {
    const user = userEvent.setup();
    const { bridge } = recurring({ create_recurring_template: EXPENSE_TEMPLATES[0] });
    await user.click(await screen.findByRole("button", { name: "Add Template" }));
    await user.type(await screen.findByRole("textbox", { name: "Merchant" }), "Internet");
    await user.type(screen.getByRole("textbox", { name: "Amount" }), "65");
    await user.selectOptions(screen.getByRole("combobox", { name: "Category" }), "10");
    await user.type(screen.getByRole("textbox", { name: "Day of Month" }), "32");
    await user.click(screen.getByRole("button", { name: "Save Template" }));
    expect(await screen.findByText("Day must be between 1 and 31")).toBeInTheDocument();
    expect(bridge.callsOf("create_recurring_template")).toEqual([]);
    await user.clear(screen.getByRole("textbox", { name: "Day of Month" }));
    await user.type(screen.getByRole("textbox", { name: "Day of Month" }), "31");
    await user.click(screen.getByRole("button", { name: "Save Template" }));
    await waitFor(() =>
      expect(bridge.callsOf("create_recurring_template")).toEqual([{ merchant: "Internet", amount_cents: 6500, budget_category_id: 10, day_of_month: 31 }]),
    );
    expect(await screen.findByText("Template saved")).toBeInTheDocument();
  });

  test("recurring income without a source asks for one first", async () => {
    const user = userEvent.setup();
    recurring({ get_income_sources: [] });
    await user.click(await screen.findByRole("button", { name: "Add Template" }));
    await user.click(await screen.findByRole("radio", { name: "Income" }));
    expect(await screen.findByText("Add an income source first, then you can schedule it to repeat every month.")).toBeInTheDocument();
  });

  test("deleting asks first; a failure says so", async () => {
    const user = userEvent.setup();
    const { bridge } = recurring();
    bridge.fail("delete_recurring_template", { type: "database", message: "locked" });
    await user.click(await screen.findByRole("button", { name: "Delete Hydro" }));
    await user.click(await screen.findByRole("button", { name: "Delete" }));
    expect(await screen.findByText("Failed to delete")).toBeInTheDocument();
    expect(bridge.callsOf("delete_recurring_template")).toEqual([{ id: 1 }]);
  });

  test("nothing repeating: the empty state", async () => {
    recurring({ get_recurring_templates: [], get_recurring_income_templates: [] });
    expect(await screen.findByText("Nothing repeating yet")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Add a bill" })).toBeInTheDocument();
  });
});
