import { fireEvent, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, test } from "vitest";
import type { BudgetCategoryStatus } from "../../records";
import { renderApp, screen } from "../../test/renderApp";
import { dropIndex, moveItem } from "./reorder";
import { targetsExceedIncome } from "./SummaryStrip";

const status = (id: number, name: string, target_cents: number, spent_cents: number, extra: Partial<BudgetCategoryStatus> = {}): BudgetCategoryStatus => ({
  id,
  group_id: 1,
  name,
  target_cents,
  spent_cents,
  is_deleted: false,
  ...extra,
});

const SUMMARY = {
  total_target_cents: 50000,
  total_spent_cents: 60000,
  remaining_cents: -10000,
  month: "2026-03",
  average_monthly_income_cents: 0,
  income_month_count: 0,
};

function budget(replies: Record<string, unknown> = {}) {
  return renderApp("/spending/budget?period=2026-03", {
    get_budget_summary: SUMMARY,
    get_budget_groups_for_month: [
      { id: 1, name: "Everyday", sort_order: 0, created_at: "", is_deleted: false },
      { id: 2, name: "Old", sort_order: 1, created_at: "", is_deleted: true },
    ],
    get_budget_status: [
      status(10, "Groceries", 50000, 60000),
      status(11, "Eating out", 10000, 2500),
      status(12, "Gifts", 0, 0),
      status(13, "Dry cleaning", 5000, 1200, { is_deleted: true }),
      status(20, "Magazines", 1000, 300, { group_id: 2, is_deleted: true }),
    ],
    get_expenses: [],
    get_all_budget_categories: [],
    get_budget_groups: [],
    get_accounts: [],
    ...replies,
  });
}

describe("reordering", () => {
  const rows = [
    { top: 0, height: 40 },
    { top: 40, height: 40 },
    { top: 80, height: 40 },
  ];
  test.each([
    [-5, 0],
    [19, 0],
    [21, 1],
    [70, 2],
    [101, 2],
    [500, 2],
  ])("a drop at y=%i lands at %i", (y, index) => {
    expect(dropIndex(y, rows)).toBe(index);
  });

  test.each([
    [0, 2, ["b", "c", "a"]],
    [2, 0, ["c", "a", "b"]],
    [1, 1, ["a", "b", "c"]],
  ])("moving %i to %i", (from, to, expected) => {
    expect(moveItem(["a", "b", "c"], from, to)).toEqual(expected);
  });
});

describe("income caution", () => {
  test.each([
    [6, 40000, 50000, true],
    [5, 40000, 50000, false],
    [6, 50000, 50000, false],
  ])("%i months averaging %i under targets of %i: %s", (months, average, target, shown) => {
    expect(targetsExceedIncome({ ...SUMMARY, income_month_count: months, average_monthly_income_cents: average, total_target_cents: target })).toBe(shown);
  });
});

describe("budget screen", () => {
  test("each read once per visit", async () => {
    const { bridge } = budget();
    await screen.findByText("Eating out");
    await waitFor(() => expect(screen.queryAllByRole("status")).toHaveLength(0));
    for (const command of ["get_budget_summary", "get_budget_groups_for_month", "get_budget_status"]) expect(bridge.callsOf(command), command).toHaveLength(1);
  });

  test("500.00 target and 600.00 spent: the strip shows Over budget 100.00; rows show status and archived ones read-only", async () => {
    const { bridge } = budget();
    expect((await screen.findByText("Over budget")).nextElementSibling).toHaveTextContent("$100.00");
    expect(bridge.callsOf("get_budget_summary")).toEqual([{ year: 2026, month: 3 }]);
    expect(await screen.findByText("Over by $100.00")).toBeInTheDocument();
    expect(screen.getByText("$75.00 left")).toBeInTheDocument();
    expect(screen.getByText("No target yet")).toBeInTheDocument();
    const archivedGroup = screen.getByRole("region", { name: "Old" });
    expect(within(archivedGroup).getByText("Magazines")).toBeInTheDocument();
    expect(within(archivedGroup).queryByRole("button", { name: /Delete group/ })).not.toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Category Name: Dry cleaning" })).not.toBeInTheDocument();
  });

  test("a target edited to 0 is not saved; a new one is, with its toast", async () => {
    const user = userEvent.setup();
    const { bridge } = budget({
      update_budget_category: ({ id, target_cents }: Record<string, unknown>) => ({ id, group_id: 1, name: "Eating out", target_cents, sort_order: 1, created_at: "" }),
    });
    await user.click(await screen.findByRole("button", { name: "Monthly Target: Eating out" }));
    const field = screen.getByRole("textbox", { name: "Monthly Target: Eating out" });
    await user.clear(field);
    await user.type(field, "0{Enter}");
    expect(bridge.callsOf("update_budget_category")).toEqual([]);
    await user.click(screen.getByRole("button", { name: "Monthly Target: Eating out" }));
    const again = screen.getByRole("textbox", { name: "Monthly Target: Eating out" });
    await user.clear(again);
    await user.type(again, "125{Enter}");
    await waitFor(() => expect(bridge.callsOf("update_budget_category")).toEqual([{ id: 11, name: null, target_cents: 12500 }]));
    expect(await screen.findByText("Target is now $125.00")).toBeInTheDocument();
  });

  test("an expanded category lists its expenses and adds one preset to it", async () => {
    const user = userEvent.setup();
    const { bridge } = budget({
      get_expenses: [{ id: 1, merchant: "Metro", amount_cents: 60000, budget_category_id: 10, account_id: null, date: "2026-03-03", source: "manual", created_at: "" }],
      get_all_budget_categories: [
        { id: 10, group_id: 1, name: "Groceries", target_cents: 50000, sort_order: 0, created_at: "" },
        { id: 11, group_id: 1, name: "Eating out", target_cents: 10000, sort_order: 1, created_at: "" },
      ],
      get_budget_groups: [{ id: 1, name: "Everyday", sort_order: 0, created_at: "", is_deleted: false }],
      create_expense: { id: 2, merchant: "Bistro", amount_cents: 2500, budget_category_id: 11, account_id: null, date: "2026-03-01", source: "manual", created_at: "" },
    });
    const expand = await screen.findByRole("button", { name: "Show the expenses of Groceries" });
    expect(expand).toHaveAttribute("aria-expanded", "false");
    await user.click(expand);
    expect(await screen.findByText("Metro")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Show the expenses of Eating out" }));
    await user.click(await screen.findByRole("button", { name: "Add Expense" }));
    await user.type(await screen.findByRole("textbox", { name: "Merchant" }), "Bistro");
    await user.type(screen.getByRole("textbox", { name: "Amount" }), "25");
    await user.click(screen.getByRole("button", { name: /^Save/ }));
    await waitFor(() => expect(bridge.callsOf("create_expense")[0]).toMatchObject({ merchant: "Bistro", amount_cents: 2500, budget_category_id: 11 }));
  });

  test("a rename sends the name only", async () => {
    const user = userEvent.setup();
    const { bridge } = budget({ update_budget_category: { id: 10, group_id: 1, name: "Food", target_cents: 50000, sort_order: 0, created_at: "" } });
    await user.click(await screen.findByRole("button", { name: "Category Name: Groceries" }));
    const field = screen.getByRole("textbox", { name: "Category Name: Groceries" });
    await user.clear(field);
    await user.type(field, "  Food {Enter}");
    await waitFor(() => expect(bridge.callsOf("update_budget_category")).toEqual([{ id: 10, name: "Food", target_cents: null }]));
  });

  test("Alt+Down on a handle shows the new order at once and a refusal puts the old one back", async () => {
    const user = userEvent.setup();
    let refuse!: (reason: unknown) => void;
    const { bridge } = budget({
      reorder_budget_categories: () =>
        new Promise((_, reject) => {
          refuse = reject;
        }),
    });
    const handle = await screen.findByRole("button", { name: "Groceries" });
    handle.focus();
    await user.keyboard("{Alt>}{ArrowDown}{/Alt}");
    const names = () => screen.getAllByRole("button", { name: /^Category Name: / }).map((button) => button.textContent);
    await waitFor(() => expect(names()).toEqual(["Eating out", "Groceries", "Gifts"]));
    expect(bridge.callsOf("reorder_budget_categories")).toEqual([{ group_id: 1, category_ids: [11, 10, 12] }]);
    refuse({ type: "database", message: "locked" });
    expect(await screen.findByText("Could not save the new order. Your previous order was kept.")).toBeInTheDocument();
    expect(names()).toEqual(["Groceries", "Eating out", "Gifts"]);
  });

  test("dragging a handle drops the row where the pointer is released", async () => {
    const { bridge } = budget({ reorder_budget_categories: [] });
    const handle = await screen.findByRole("button", { name: "Gifts" });
    const rows = screen.getAllByRole("listitem").filter((item) => item.hasAttribute("data-live"));
    rows.forEach((row, index) => {
      row.getBoundingClientRect = () => ({ top: index * 40, height: 40, bottom: index * 40 + 40, left: 0, right: 0, width: 0, x: 0, y: 0, toJSON: () => ({}) });
    });
    fireEvent.pointerDown(handle, { pointerId: 1, clientY: 100 });
    fireEvent.pointerUp(handle, { pointerId: 1, clientY: 5 });
    await waitFor(() => expect(bridge.callsOf("reorder_budget_categories")).toEqual([{ group_id: 1, category_ids: [12, 10, 11] }]));
  });

  test("deleting a group with categories shows the core's refusal in the card", async () => {
    const user = userEvent.setup();
    const { bridge } = budget();
    bridge.fail("delete_budget_group", { type: "validation", message: "Remove the categories of this group first" });
    await user.click(await screen.findByRole("button", { name: "Delete group Everyday" }));
    expect(await within(screen.getByRole("region", { name: "Everyday" })).findByText("Remove the categories of this group first")).toBeInTheDocument();
  });

  test("archiving a category asks first, then archives", async () => {
    const user = userEvent.setup();
    const { bridge } = budget({ delete_budget_category: null });
    await user.click(await screen.findByRole("button", { name: "Delete Category: Gifts" }));
    expect(await screen.findByText(/"Gifts" will be archived/)).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Archive category" }));
    await waitFor(() => expect(bridge.callsOf("delete_budget_category")).toEqual([{ id: 12 }]));
    expect(await screen.findByText("Category archived")).toBeInTheDocument();
  });

  test.each([
    [[{ id: 1 }, { id: 2 }], "Applied 2 recurring expense(s)"],
    [[], "All recurring expenses already applied for this month"],
  ])("applying recurring expenses (%j) toasts %s and refreshes the strip", async (reply, message) => {
    const user = userEvent.setup();
    const { bridge } = budget({ apply_recurring_expenses: reply });
    await user.click(await screen.findByRole("button", { name: "Add transactions" }));
    await user.click(await screen.findByRole("menuitem", { name: "Apply recurring expenses" }));
    expect(await screen.findByText(message)).toBeInTheDocument();
    expect(bridge.callsOf("apply_recurring_expenses")).toEqual([{ year: 2026, month: 3 }]);
    await waitFor(() => expect(bridge.callsOf("get_budget_summary").length).toBeGreaterThan(1));
  });

  test("no groups: the empty state offers Add Group, whose panel refuses a blank name", async () => {
    const user = userEvent.setup();
    const { bridge } = budget({ get_budget_groups_for_month: [], get_budget_status: [] });
    expect(await screen.findByText("No budget groups yet")).toBeInTheDocument();
    await user.click(screen.getAllByRole("button", { name: "Add Group" })[0]);
    await user.click(await screen.findByRole("button", { name: "Save Group" }));
    expect(await screen.findByText("Group name is required")).toBeInTheDocument();
    expect(bridge.callsOf("create_budget_group")).toEqual([]);
  });

  test('a period the core refuses shows the cards\' error state, not a crash', async () => {
    const { bridge } = budget();
    bridge.fail("get_budget_summary", { type: "validation", message: "bad period" });
    bridge.fail("get_budget_groups_for_month", { type: "validation", message: "bad period" });
    await waitFor(() => expect(screen.getAllByText("This couldn't be loaded.")).toHaveLength(2));
    expect(screen.getByRole("heading", { name: "Budget" })).toBeInTheDocument();
  });
});
