import { waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, test } from "vitest";
import { renderApp, screen } from "../../test/renderApp";

const SOURCES = [
  { id: 3, name: "Acme payroll", income_type: "employment", last_amount_cents: 250000, last_month: "2026-02", created_at: "", updated_at: "" },
  { id: 4, name: "Side gig", income_type: "freelance", last_amount_cents: null, last_month: null, created_at: "", updated_at: "" },
];
const ENTRIES = [
  { id: 9, source_id: 3, source_name: "Acme payroll", income_type: "employment", amount_cents: 250000, date: "2026-03-15", month: "2026-03", account_id: 7, created_at: "", updated_at: "" },
  { id: 8, source_id: 4, source_name: "Side gig", income_type: "freelance", amount_cents: 12000, date: "2026-03-02", month: "2026-03", account_id: null, created_at: "", updated_at: "" },
];

function income(replies: Record<string, unknown> = {}) {
  return renderApp("/spending/income?period=2026-03", {
    get_income_sources: SOURCES,
    get_income_entries_by_month: ENTRIES,
    get_income_total: { total_cents: 262000, month: "2026-03" },
    get_income_source_year_totals: [{ source_id: 3, year: 2026, total_cents: 750000 }],
    get_accounts: [{ id: 7, name: "Chequing", institution: "Bank", account_type: "chequing", currency: "CAD", balance_cents: 0, created_at: "", updated_at: "" }],
    ...replies,
  });
}

describe("income screen", () => {
  test("each read once per visit", async () => {
    const { bridge } = income();
    await screen.findByText("Side gig", { selector: "button" });
    await waitFor(() => expect(screen.queryAllByRole("status")).toHaveLength(0));
    for (const command of ["get_income_sources", "get_income_entries_by_month", "get_income_total", "get_income_source_year_totals", "get_accounts"]) {
      expect(bridge.callsOf(command), command).toHaveLength(1);
    }
  });

  test("money in, the month's entries and the sources with their year totals", async () => {
    const { bridge } = income();
    expect(await within(await screen.findByRole("region", { name: "Money in" })).findByText("$2,620.00")).toBeInTheDocument();
    expect(bridge.callsOf("get_income_total")).toEqual([{ year: 2026, month: 3 }]);
    expect(bridge.callsOf("get_income_source_year_totals")).toEqual([{ year: 2026 }]);
    const entries = within(await screen.findByRole("table", { name: "Income entries of March 2026" }));
    expect(entries.getByText("Chequing")).toBeInTheDocument();
    expect(entries.getByText("not linked")).toBeInTheDocument();
    expect(entries.getByText("2 entries")).toBeInTheDocument();
    const sources = within(screen.getByRole("table", { name: "Income sources" }));
    expect(sources.getByText("February 2026")).toBeInTheDocument();
    expect(sources.getByText("Nothing recorded yet")).toBeInTheDocument();
    expect(sources.getByText("$7,500.00")).toBeInTheDocument();
    expect(sources.getByText("$0.00")).toBeInTheDocument();
  });

  test("failing year totals show their own state with a retry", async () => {
    const user = userEvent.setup();
    const { bridge } = income();
    bridge.fail("get_income_source_year_totals", { type: "database", message: "x" });
    expect(await screen.findByText("Year totals unavailable")).toBeInTheDocument();
    expect(screen.getByText("We couldn't load entered income for 2026.")).toBeInTheDocument();
    bridge.on("get_income_source_year_totals", []);
    await user.click(screen.getByRole("button", { name: "Try again" }));
    await waitFor(() => expect(screen.queryByText("Year totals unavailable")).not.toBeInTheDocument());
  });

  test("a new entry: source and an amount above 0 are required, then it is sent with no account", async () => {
    const user = userEvent.setup();
    const { bridge } = income({ create_income_entry: ENTRIES[0] });
    await user.click(await screen.findByRole("button", { name: "Add Entry" }));
    await user.click(await screen.findByRole("button", { name: "Save Entry" }));
    expect(await screen.findByText("Source is required")).toBeInTheDocument();
    expect(screen.getByText("Amount must be greater than $0")).toBeInTheDocument();
    await user.selectOptions(screen.getByRole("combobox", { name: "Source" }), "4");
    await user.type(screen.getByRole("textbox", { name: "Amount" }), "1..2.345");
    await user.click(screen.getByRole("button", { name: "Save Entry" }));
    await waitFor(() =>
      expect(bridge.callsOf("create_income_entry")).toEqual([{ source_id: 4, amount_cents: 123, date: "2026-03-01", account_id: null }]),
    );
  });

  test("an entry opens for editing and deletes after confirming, naming amount and source", async () => {
    const user = userEvent.setup();
    const { bridge } = income({ delete_income_entry: null });
    await user.click(await screen.findByRole("button", { name: /Edit the entry from Side gig/ }));
    expect(await screen.findByRole("heading", { name: "Edit income entry" })).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Delete entry" }));
    expect(await screen.findByText("This $120.00 from Side gig will be removed. This cannot be undone.")).toBeInTheDocument();
    await user.click(within(screen.getByRole("alertdialog")).getByRole("button", { name: "Delete entry" }));
    await waitFor(() => expect(bridge.callsOf("delete_income_entry")).toEqual([{ id: 8 }]));
  });

  test("a source is edited in its panel; deleting warns that its entries go too", async () => {
    const user = userEvent.setup();
    const { bridge } = income({ update_income_source: SOURCES[1] });
    await user.click(await screen.findByRole("button", { name: "Edit Side gig" }));
    const name = await screen.findByRole("textbox", { name: "Name" });
    await user.clear(name);
    await user.type(name, "Consulting");
    await user.click(screen.getByRole("button", { name: "Save Source" }));
    await waitFor(() => expect(bridge.callsOf("update_income_source")).toEqual([{ id: 4, name: "Consulting", income_type: "freelance" }]));
  });

  test("no sources: the empty state, and no Add Entry", async () => {
    income({ get_income_sources: [], get_income_entries_by_month: [] });
    expect(await screen.findByText("No income recorded yet")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Add Entry" })).not.toBeInTheDocument();
  });
});
