import { waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, test } from "vitest";
import { renderApp, screen } from "../../../test/renderApp";
import type { PassiveAsset } from "../../../records";
import { assetAllocation, assetGroups, assetsTotal } from "./assetFigures";

const asset = (id: number, name: string, asset_type: string, value_cents: number): PassiveAsset => ({
  id,
  name,
  asset_type,
  value_cents,
  created_at: "2026-01-01 00:00:00",
  updated_at: "2026-01-01 00:00:00",
});

const HOUSE = asset(1, "House", "real_estate", 40_000_000);
const CABIN = asset(2, "Cabin", "real_estate", 10_000_000);
const CAR = asset(3, "Car", "vehicle", 2_500_000);
const SHARES = asset(4, "Shares", "business", 0);

describe("asset figures", () => {
  test("the sum, and the allocation with zeros out, largest first", () => {
    const list = [CAR, HOUSE, SHARES, CABIN];
    expect(assetsTotal(list)).toBe(52_500_000);
    expect(assetAllocation(list).map((share) => [share.key, share.cents])).toEqual([
      ["real_estate", 50_000_000],
      ["vehicle", 2_500_000],
    ]);
  });

  test("groups in type order with subtotals, each by name", () => {
    expect(assetGroups([CAR, SHARES, HOUSE, asset(9, "Art", "collectibles", 100), CABIN]).map((g) => [g.type, g.subtotalCents, g.assets.map((a) => a.name)])).toEqual([
      ["real_estate", 50_000_000, ["Cabin", "House"]],
      ["vehicle", 2_500_000, ["Car"]],
      ["business", 0, ["Shares"]],
      ["collectibles", 100, ["Art"]],
    ]);
  });
});

const assetsScreen = (replies: Record<string, unknown> = {}) =>
  renderApp("/wealth/assets", {
    get_assets: [CAR, HOUSE, CABIN],
    get_current_net_worth: { total_cents: 60_000_000, cash_cents: 0, investments_cents: 0, assets_cents: 52_500_000, liabilities_cents: 0 },
    ...replies,
  });

describe("What you own", () => {
  test("the sum, its share of net worth, and the table grouped by type with subtotals", async () => {
    assetsScreen();
    expect(await screen.findByText("What these are worth")).toBeInTheDocument();
    expect(screen.getByText("$525,000.00")).toBeInTheDocument();
    expect(screen.getByText(/These assets contribute \$525,000\.00 to your net worth of \$600,000\.00\./)).toBeInTheDocument();
    const groups = screen.getAllByRole("rowheader").map((cell) => cell.textContent);
    expect(groups).toEqual(["Real estate", "Cabin", "House", "Vehicle", "Car"]);
    expect(screen.getByRole("rowheader", { name: "Real estate" }).closest("tr")).toHaveTextContent("$500,000.00");
    expect(screen.getByRole("region", { name: "Allocation by type" })).toHaveTextContent("Real estate$500,000.0095.2%");
  });

  test("a value typed in place is sent; 0 is not", async () => {
    const { bridge } = assetsScreen({ update_asset_value: ({ id, value_cents }: Record<string, unknown>) => ({ ...CAR, id, value_cents }) });
    await userEvent.click(await screen.findByRole("button", { name: "Edit the value of Car" }));
    await userEvent.clear(screen.getByRole("textbox", { name: "Edit the value of Car" }));
    await userEvent.type(screen.getByRole("textbox", { name: "Edit the value of Car" }), "0{Enter}");
    expect(bridge.callsOf("update_asset_value")).toEqual([]);
    await userEvent.click(screen.getByRole("button", { name: "Edit the value of Car" }));
    await userEvent.clear(screen.getByRole("textbox", { name: "Edit the value of Car" }));
    await userEvent.type(screen.getByRole("textbox", { name: "Edit the value of Car" }), "21000{Enter}");
    await waitFor(() => expect(bridge.callsOf("update_asset_value")).toEqual([{ id: 3, value_cents: 2_100_000 }]));
    await waitFor(() => expect(bridge.callsOf("get_current_net_worth").length).toBe(2));
  });

  test("adding needs a name and a value", async () => {
    const { bridge } = assetsScreen({ create_asset: (args: Record<string, unknown>) => ({ ...CAR, id: 8, ...args }) });
    await userEvent.click(await screen.findByRole("button", { name: "Add an asset" }));
    const panel = await screen.findByRole("dialog", { name: "Add an asset" });
    await userEvent.click(within(panel).getByRole("button", { name: "Save Asset" }));
    expect(within(panel).getByText("Asset name is required")).toBeInTheDocument();
    expect(within(panel).getByText("Enter what it's worth")).toBeInTheDocument();
    await userEvent.type(within(panel).getByLabelText("Name"), "Boat");
    await userEvent.selectOptions(within(panel).getByLabelText("Type"), "vehicle");
    await userEvent.type(within(panel).getByLabelText("What it's worth"), "15000");
    await userEvent.click(within(panel).getByRole("button", { name: "Save Asset" }));
    await waitFor(() => expect(bridge.callsOf("create_asset")).toEqual([{ name: "Boat", asset_type: "vehicle", value_cents: 1_500_000 }]));
  });

  test("editing sends the name and the type", async () => {
    const { bridge } = assetsScreen({ update_asset: (args: Record<string, unknown>) => ({ ...HOUSE, ...args }) });
    await userEvent.click(await screen.findByRole("button", { name: "Actions for House" }));
    await userEvent.click(await screen.findByRole("menuitem", { name: "Edit asset" }));
    const editing = await screen.findByRole("dialog", { name: "Edit asset" });
    await userEvent.selectOptions(within(editing).getByLabelText("Type"), "other");
    await userEvent.click(within(editing).getByRole("button", { name: "Save Asset" }));
    await waitFor(() => expect(bridge.callsOf("update_asset")).toEqual([{ id: 1, name: "House", asset_type: "other" }]));
  });

  test("deleting asks first", async () => {
    const { bridge } = assetsScreen({ delete_asset: null });
    await userEvent.click(await screen.findByRole("button", { name: "Actions for Cabin" }));
    await userEvent.click(await screen.findByRole("menuitem", { name: "Delete asset" }));
    const dialog = await screen.findByRole("alertdialog", { name: "Delete this asset?" });
    await userEvent.click(within(dialog).getByRole("button", { name: "Delete asset" }));
    await waitFor(() => expect(bridge.callsOf("delete_asset")).toEqual([{ id: 2 }]));
  });

  test("no assets: the empty state; a failing read: the card's error", async () => {
    const first = assetsScreen({ get_assets: [] });
    expect(await screen.findByText("Nothing here yet")).toBeInTheDocument();
    first.unmount();
    assetsScreen().bridge.fail("get_assets", { type: "database", message: "no" });
    expect(await screen.findByText("This couldn't be loaded.")).toBeInTheDocument();
  });
});
