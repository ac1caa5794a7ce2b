import { waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, test } from "vitest";
import { renderApp, screen } from "../../../test/renderApp";
import { drawnPoints, labelStep } from "./NetWorthScreen";
import { breakdownShares } from "./netWorthFigures";

const snapshot = (id: number, date: string, total: number, breakdown: Record<string, number> = {}) => ({
  id,
  total_cents: total,
  snapshot_date: date,
  breakdown_json: JSON.stringify(breakdown),
  created_at: `${date} 12:00:00`,
});

const LAST_BREAKDOWN = { cash_cents: 300000, tfsa_cents: 900000, rrsp_cents: 0, housing_cents: 0, vehicles_cents: 300000, other_cents: 0 };
const HISTORY = {
  "6m": [snapshot(2, "2026-02-01", 1_300_000), snapshot(3, "2026-03-01", 1_500_000, LAST_BREAKDOWN)],
  "1y": [snapshot(1, "2025-06-01", 1_000_000), snapshot(2, "2026-02-01", 1_300_000), snapshot(3, "2026-03-01", 1_500_000, LAST_BREAKDOWN)],
  all: [snapshot(0, "2020-01-01", 2_000_000), snapshot(1, "2025-06-01", 1_000_000), snapshot(2, "2026-02-01", 1_300_000), snapshot(3, "2026-03-01", 1_500_000, LAST_BREAKDOWN)],
};
const CHANGE = {
  "6m": { direction: "up", absolute_change_cents: 200_000, percentage_change: 15.3846 },
  "1y": { direction: "up", absolute_change_cents: 500_000, percentage_change: 50 },
  all: { direction: "down", absolute_change_cents: -500_000, percentage_change: -25 },
};

const netWorthScreen = (replies: Record<string, unknown> = {}) =>
  renderApp("/wealth/net-worth", {
    get_current_net_worth: { total_cents: 1_500_000, cash_cents: 300000, investments_cents: 900000, assets_cents: 300000, liabilities_cents: 0 },
    get_net_worth_history: ({ period }: Record<string, unknown>) => HISTORY[period as keyof typeof HISTORY],
    get_net_worth_change: ({ period }: Record<string, unknown>) => CHANGE[period as keyof typeof CHANGE],
    ...replies,
  });

describe("the breakdown of the last snapshot", () => {
  test.each([
    ["zeros out, largest first", LAST_BREAKDOWN, [["tfsa_cents", 900000, 0.6], ["cash_cents", 300000, 0.2], ["vehicles_cents", 300000, 0.2]]],
    ["unknown keys and fractions left out", { cash_cents: 100, surprise_cents: 50, tfsa_cents: 2.5 }, [["cash_cents", 100, 1]]],
    ["all zero", { cash_cents: 0 }, []],
  ])("%s", (_, breakdown, expected) =>
    expect(breakdownShares(snapshot(1, "2026-01-01", 0, breakdown)).map((share) => [share.key, share.cents, share.share])).toEqual(expected),
  );

  test.each(["not json", "[1,2]", "null", "42"])("a breakdown of %s gives nothing", (text) =>
    expect(breakdownShares({ breakdown_json: text })).toEqual([]),
  );
});

describe("drawing many snapshots", () => {
  test.each([
    [3, 5, [0, 1, 2]],
    [10, 4, [0, 3, 6, 9]],
    [3652, 400, null],
  ])("%i points, at most %i drawn", (count, most, expected) => {
    const points = Array.from({ length: count }, (_, index) => index);
    const drawn = drawnPoints(points, most);
    if (expected) expect(drawn).toEqual(expected);
    expect(drawn.length).toBe(Math.min(count, most));
    expect(drawn[0]).toBe(0);
    expect(drawn[drawn.length - 1]).toBe(count - 1);
  });

  test.each([
    [2, 0],
    [8, 0],
    [9, 1],
    [3652, 456],
  ])("%i points: a date label every %i + 1", (count, step) => expect(labelStep(count)).toBe(step));
});

describe("Net worth", () => {
  test("today's total, the change over a year, the snapshots and the breakdown", async () => {
    netWorthScreen();
    const card = await screen.findByRole("region", { name: "What you're worth today" });
    // The figure, then the last row of the snapshots' table.
    await waitFor(() => expect(within(card).getAllByText("$15,000.00")[0]).toHaveClass("text-stat"));
    expect(await within(card).findByText("Up $5,000.00 (50.0%) over this period")).toBeInTheDocument();
    expect(within(card).getByRole("tab", { name: "1Y" })).toHaveAttribute("aria-selected", "true");
    const rows = within(within(card).getByRole("table", { name: "Net worth at each snapshot" })).getAllByRole("row");
    expect(rows.slice(1).map((row) => row.textContent)).toEqual(["Jun 1, 2025$10,000.00", "Feb 1, 2026$13,000.00", "Mar 1, 2026$15,000.00"]);
    const breakdown = screen.getByRole("region", { name: "Breakdown" });
    const table = within(breakdown).getByRole("table", { name: "Net worth by type at the last snapshot" });
    expect(within(table).getAllByRole("rowheader").map((cell) => cell.textContent)).toEqual(["TFSA", "Cash", "Vehicles"]);
    expect(within(table).getAllByRole("row")[1]).toHaveTextContent("TFSA$9,000.0060.0%");
  });

  test("the period tabs, by pointer and by arrows, ask for 6m, all and 1y", async () => {
    const { bridge } = netWorthScreen();
    const sixMonths = await screen.findByRole("tab", { name: "6M" });
    await userEvent.click(sixMonths);
    expect(await screen.findByText("Up $2,000.00 (15.4%) over this period")).toBeInTheDocument();
    await userEvent.keyboard("{ArrowRight}{ArrowRight}");
    expect(screen.getByRole("tab", { name: "ALL" })).toHaveFocus();
    expect(await screen.findByText("Down $5,000.00 (25.0%) over this period")).toBeInTheDocument();
    expect(bridge.callsOf("get_net_worth_history").map((args) => args.period)).toEqual(["1y", "6m", "all"]);
    expect(bridge.callsOf("get_net_worth_change").map((args) => args.period)).toEqual(["1y", "6m", "all"]);
  });

  test("flat: no change line; one snapshot: no line, the note instead", async () => {
    netWorthScreen({
      get_net_worth_history: [snapshot(1, "2026-03-01", 500, { cash_cents: 500 })],
      get_net_worth_change: { direction: "flat", absolute_change_cents: 0, percentage_change: 0 },
    });
    expect(await screen.findByText("One snapshot so far — a line appears once there are two.")).toBeInTheDocument();
    expect(screen.queryByText(/over this period/)).not.toBeInTheDocument();
  });

  test("no snapshot: the empty state leads to Accounts", async () => {
    netWorthScreen({ get_net_worth_history: [] });
    expect(await screen.findByText("No snapshots yet")).toBeInTheDocument();
    expect(screen.getByRole("link", { name: "Add an account" })).toHaveAttribute("href", "/wealth/accounts");
  });

  test("a failing history read shows the card's error", async () => {
    netWorthScreen().bridge.fail("get_net_worth_history", { type: "database", message: "no" });
    expect(await screen.findByText("This couldn't be loaded.")).toBeInTheDocument();
  });
});
