import { waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, test } from "vitest";
import type { Expense } from "../../records";
import { renderApp, screen } from "../../test/renderApp";
import { deleteOutcomeToast, searchExpenses, unlinkedBadge } from "./expenseRows";

const expense = (id: number, merchant: string, amount_cents: number, date: string, extra: Partial<Expense> = {}): Expense => ({
  id,
  merchant,
  amount_cents,
  budget_category_id: 10,
  account_id: null,
  date,
  source: "manual",
  created_at: "2026-03-01 00:00:00",
  ...extra,
});

const MARCH = [
  expense(1, "Metro", 4500, "2026-03-03", { account_id: 7 }),
  expense(2, "Hydro bill", 9000, "2026-03-01", { source: "recurring" }),
  expense(3, "Cafe Olimpico", 550, "2026-03-12", { source: "import", budget_category_id: 11 }),
];

function transactions(replies: Record<string, unknown> = {}) {
  return renderApp("/spending/transactions?period=2026-03", {
    get_expenses: MARCH,
    get_all_budget_categories: [
      { id: 10, group_id: 1, name: "Groceries", target_cents: 50000, sort_order: 0, created_at: "" },
      { id: 11, group_id: 1, name: "Eating out", target_cents: 10000, sort_order: 1, created_at: "" },
    ],
    get_budget_groups: [{ id: 1, name: "Everyday", sort_order: 0, created_at: "", is_deleted: false }],
    get_accounts: [{ id: 7, name: "Chequing", institution: "Bank", account_type: "chequing", currency: "CAD", balance_cents: 0, created_at: "", updated_at: "" }],
    ...replies,
  });
}

const merchants = () =>
  screen
    .getAllByRole("row")
    .slice(1)
    .map((row) => within(row).getAllByRole("cell")[2].textContent);

describe("transactions", () => {
  test("the month's expenses, newest first, with category, account badges, count and total", async () => {
    const { bridge } = transactions();
    expect(await screen.findByText("Cafe Olimpico")).toBeInTheDocument();
    expect(bridge.callsOf("get_expenses")).toEqual([{ year: 2026, month: 3 }]);
    expect(merchants()).toEqual(["Cafe Olimpico", "Metro", "Hydro bill"]);
    expect(screen.getByText("Everything you spent in March 2026.")).toBeInTheDocument();
    const rows = screen.getAllByRole("row");
    expect(within(rows[1]).getByText("Eating out")).toBeInTheDocument();
    expect(within(rows[1]).getByText("from import")).toBeInTheDocument();
    expect(within(rows[2]).getByText("Chequing")).toBeInTheDocument();
    expect(within(rows[3]).getByText("recurring")).toBeInTheDocument();
    expect(screen.getByText("3 expenses")).toBeInTheDocument();
    expect(screen.getByText("$140.50")).toBeInTheDocument();
  });

  test("search by merchant only, with a count, and a no-match state that clears", async () => {
    transactions();
    const search = await screen.findByRole("searchbox", { name: "Search merchants" });
    await userEvent.type(search, "  METRO ");
    expect(merchants()).toEqual(["Metro"]);
    expect(screen.getByRole("status")).toHaveTextContent("1 expense");
    await userEvent.clear(search);
    await userEvent.type(search, "groceries");
    expect(screen.getByText('Nothing matches "groceries".')).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Clear filters" }));
    expect(merchants()).toHaveLength(3);
  });

  test("sorting: merchant A→Z first, amount largest first, a second click reverses", async () => {
    transactions();
    await screen.findByText("Metro");
    await userEvent.click(screen.getByRole("button", { name: /^Merchant,/ }));
    expect(merchants()).toEqual(["Cafe Olimpico", "Hydro bill", "Metro"]);
    await userEvent.click(screen.getByRole("button", { name: /^Amount,/ }));
    expect(merchants()).toEqual(["Hydro bill", "Metro", "Cafe Olimpico"]);
    await userEvent.click(screen.getByRole("button", { name: /^Amount,/ }));
    expect(merchants()).toEqual(["Cafe Olimpico", "Metro", "Hydro bill"]);
  });

  test("an amount edited in place is sent with the other fields kept; 0 is not sent", async () => {
    const { bridge } = transactions({ update_expense: (args: Record<string, unknown>) => ({ ...MARCH[0], ...args }) });
    await userEvent.click(await screen.findByRole("button", { name: "Amount: Metro" }));
    const field = screen.getByRole("textbox", { name: "Amount: Metro" });
    await userEvent.clear(field);
    await userEvent.type(field, "0{Enter}");
    expect(bridge.callsOf("update_expense")).toEqual([]);
    await userEvent.click(screen.getByRole("button", { name: "Amount: Metro" }));
    await userEvent.clear(screen.getByRole("textbox", { name: "Amount: Metro" }));
    await userEvent.type(screen.getByRole("textbox", { name: "Amount: Metro" }), "47.25{Enter}");
    await waitFor(() =>
      expect(bridge.callsOf("update_expense")).toEqual([
        { id: 1, merchant: "Metro", amount_cents: 4725, budget_category_id: 10, date: "2026-03-03", account_id: 7 },
      ]),
    );
    // The write refreshes the month's list.
    await waitFor(() => expect(bridge.callsOf("get_expenses").length).toBe(2));
  });

  test.each([
    ["all three deleted", [], "3 expenses deleted"],
    ["one fails", [2], "That expense couldn't be deleted. Try again."],
    ["two fail", [1, 3], "2 expenses couldn't be deleted. Try again."],
  ])("deleting three selected: %s", async (_, failing, message) => {
    const { bridge } = transactions({
      delete_expense: ({ id }: Record<string, unknown>) => {
        if ((failing as number[]).includes(id as number)) throw { type: "database", message: "locked" };
        return null;
      },
    });
    await userEvent.click(await screen.findByRole("checkbox", { name: "Select all expenses" }));
    expect(screen.getByText("3 selected")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Delete" }));
    const dialog = await screen.findByRole("alertdialog");
    expect(dialog).toHaveTextContent("3 expenses totalling $140.50 will be removed. This cannot be undone.");
    await userEvent.click(within(dialog).getByRole("button", { name: "Delete" }));
    expect(await screen.findByText(message)).toBeInTheDocument();
    expect(bridge.callsOf("delete_expense").map((args) => args.id).sort()).toEqual([1, 2, 3]);
  });

  test("adding: the form refuses blanks, then sends the expense dated in the chosen month", async () => {
    const { bridge } = transactions({ create_expense: (args: Record<string, unknown>) => ({ id: 9, ...args }) });
    await userEvent.click(await screen.findByRole("button", { name: "Add Expense" }));
    const panel = await screen.findByRole("dialog", { name: "Add Expense" });
    await userEvent.click(within(panel).getByRole("button", { name: "Save Expense" }));
    expect(within(panel).getByText("Merchant name is required")).toBeInTheDocument();
    expect(within(panel).getByText("Amount must be greater than $0")).toBeInTheDocument();
    expect(within(panel).getByText("Category is required")).toBeInTheDocument();
    await userEvent.type(within(panel).getByLabelText("Merchant"), "Bakery");
    await userEvent.type(within(panel).getByLabelText("Amount"), "12.5");
    await userEvent.selectOptions(within(panel).getByLabelText("Category"), "Eating out");
    await userEvent.click(within(panel).getByRole("button", { name: "Save Expense" }));
    await waitFor(() =>
      expect(bridge.callsOf("create_expense")).toEqual([
        { merchant: "Bakery", amount_cents: 1250, budget_category_id: 11, date: "2026-03-01", account_id: null },
      ]),
    );
    expect(await screen.findByText('"Bakery" saved')).toBeInTheDocument();
  });

  test("a core refusal naming a field shows under it and keeps what was typed", async () => {
    transactions().bridge.fail("update_expense", { type: "validation", message: "Budget category not found", field: "budget_category_id" });
    await userEvent.click(await screen.findByRole("button", { name: "Open Metro" }));
    const panel = await screen.findByRole("dialog", { name: "Edit expense" });
    await userEvent.click(within(panel).getByRole("button", { name: "Save Expense" }));
    expect(await within(panel).findByText("Budget category not found")).toBeInTheDocument();
    expect(within(panel).getByLabelText("Merchant")).toHaveValue("Metro");
  });

  // Hydro bill (category 12) is filed under a category archived since: the
  // live categories no longer hold it, the month's budget status still does.
  const withArchived = (replies: Record<string, unknown> = {}) =>
    transactions({
      get_expenses: MARCH.map((row) => (row.id === 2 ? { ...row, budget_category_id: 12 } : row)),
      get_budget_status: [
        { id: 10, group_id: 1, name: "Groceries", target_cents: 50000, spent_cents: 4500, is_deleted: false },
        { id: 12, group_id: 1, name: "Utilities", target_cents: 20000, spent_cents: 9000, is_deleted: true },
      ],
      ...replies,
    });

  test("an expense of an archived category shows that category's name, marked archived", async () => {
    withArchived();
    const row = (await screen.findByText("Hydro bill")).closest("[role=row]") as HTMLElement;
    await waitFor(() => expect(within(row).getByText("Utilities")).toBeInTheDocument());
    expect(within(row).getByText("Archived")).toBeInTheDocument();
    expect(within(row).queryByText("Uncategorized")).not.toBeInTheDocument();
  });

  test("editing it asks for an active category and says why; Save is refused until one is chosen", async () => {
    const { bridge } = withArchived({ update_expense: (args: Record<string, unknown>) => ({ ...MARCH[1], ...args }) });
    await userEvent.click(await screen.findByRole("button", { name: "Open Hydro bill" }));
    const panel = await screen.findByRole("dialog", { name: "Edit expense" });
    const category = within(panel).getByLabelText("Category");
    expect(category).toHaveValue("");
    expect(category).toHaveAccessibleDescription(`"Utilities" is archived, so this expense can't be saved under it. Choose an active category.`);
    await userEvent.click(within(panel).getByRole("button", { name: "Save Expense" }));
    expect(within(panel).getByText("Category is required")).toBeInTheDocument();
    expect(bridge.callsOf("update_expense")).toEqual([]);
    await userEvent.selectOptions(category, "Groceries");
    await userEvent.click(within(panel).getByRole("button", { name: "Save Expense" }));
    await waitFor(() =>
      expect(bridge.callsOf("update_expense")).toEqual([
        { id: 2, merchant: "Hydro bill", amount_cents: 9000, budget_category_id: 10, date: "2026-03-01", account_id: null },
      ]),
    );
  });

  test("an amount edited in place on such a row opens the panel with the new amount instead of failing", async () => {
    const { bridge } = withArchived();
    await screen.findByText("Hydro bill");
    await waitFor(() => expect(screen.getByText("Utilities")).toBeInTheDocument());
    await userEvent.click(screen.getByRole("button", { name: "Amount: Hydro bill" }));
    const field = screen.getByRole("textbox", { name: "Amount: Hydro bill" });
    await userEvent.clear(field);
    await userEvent.type(field, "95{Enter}");
    const panel = await screen.findByRole("dialog", { name: "Edit expense" });
    expect(within(panel).getByLabelText("Amount")).toHaveValue("95.00");
    expect(within(panel).getByText(/"Utilities" is archived/)).toBeInTheDocument();
    expect(bridge.callsOf("update_expense")).toEqual([]);
  });

  test("a failing read shows the card's error, not a blank screen", async () => {
    transactions().bridge.fail("get_expenses", { type: "database", message: "no" });
    expect(await screen.findByText("This couldn't be loaded.")).toBeInTheDocument();
    expect(screen.getByRole("heading", { name: "Transactions" })).toBeInTheDocument();
  });
});

describe("expense rows", () => {
  test("search trims and ignores case", () => {
    expect(searchExpenses(MARCH, " cAfE ").map((row) => row.id)).toEqual([3]);
    expect(searchExpenses(MARCH, "   ")).toHaveLength(3);
  });

  test.each([
    ["recurring", "expenses.fromRecurring"],
    ["import", "expenses.fromImport"],
    ["manual", "expenses.notLinked"],
    ["anything", "expenses.notLinked"],
  ])("source %s → %s", (source, label) => expect(unlinkedBadge(source).label).toBe(label));

  test.each([
    [{ deleted: [1, 2, 3], failed: [] }, { kind: "success", key: "expenses.deletedCount", count: 3 }],
    [{ deleted: [1], failed: [] }, { kind: "success", key: "expenses.deletedCount", count: 1 }],
    [{ deleted: [1, 2], failed: [3] }, { kind: "error", key: "expenses.deleteFailed", count: 1 }],
  ])("%o → %o", (outcome, expected) => expect(deleteOutcomeToast(outcome)).toEqual(expected));
});
