import { waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, test } from "vitest";
import type { MaintenanceTaskStatus, ServiceHistoryEntry, Vehicle, VehicleWithTasks } from "../../records";
import { readStored, STORAGE_KEYS } from "../../storage";
import { renderApp, screen } from "../../test/renderApp";

const CIVIC: Vehicle = { id: 1, nickname: "2019 Honda Civic", make: "Honda", model: "Civic", year: 2019, odometer_km: 42000, created_at: "", updated_at: "" };
const VAN: Vehicle = { id: 2, nickname: "Van", make: null, model: null, year: null, odometer_km: 150000, created_at: "", updated_at: "" };

function task(id: number, vehicleId: number, key: string, overrides: Partial<MaintenanceTaskStatus> = {}): MaintenanceTaskStatus {
  return {
    id,
    vehicle_id: vehicleId,
    task_type_key: key,
    interval_km: 8000,
    interval_months: 6,
    last_service_date: "2026-06-01",
    last_service_odometer_km: 40000,
    status: "ok",
    km_remaining: 6000,
    days_remaining: 100,
    next_due_date: "2027-03-01",
    next_due_odometer_km: 48000,
    default_interval_km: 8000,
    default_interval_months: 6,
    ...overrides,
  };
}

const FLEET: VehicleWithTasks[] = [
  {
    vehicle: CIVIC,
    tasks: [
      task(11, 1, "engine_oil_filter", { status: "overdue", km_remaining: -500, days_remaining: 40 }),
      task(12, 1, "brake_pads"),
      task(13, 1, "coolant", { status: "upcoming", km_remaining: 900, days_remaining: 5 }),
    ],
  },
  { vehicle: VAN, tasks: [task(21, 2, "custom_5", { custom_task_name: "Wipers", status: "due", km_remaining: 0, days_remaining: null }), task(22, 2, "spark_plugs", { status: "upcoming", km_remaining: 300, days_remaining: null })] },
];

const HISTORY: ServiceHistoryEntry[] = [
  { id: 7, vehicle_id: 1, task_id: 12, task_type_key: "brake_pads", service_date: "2026-06-01", odometer_km: 40000, notes: "Front only", created_at: "" },
  { id: 8, vehicle_id: 1, task_id: null, custom_service_name: "Windshield", service_date: "2026-08-15", odometer_km: 41000, notes: null, created_at: "" },
];

function fleetReplies(fleet: VehicleWithTasks[] = FLEET) {
  return {
    get_vehicles: fleet.map((entry) => entry.vehicle),
    get_vehicle: ({ id }: Record<string, unknown>) => fleet.find((entry) => entry.vehicle.id === id),
    get_service_history: ({ vehicle_id }: Record<string, unknown>) => HISTORY.filter((entry) => entry.vehicle_id === vehicle_id),
    get_vehicle_catalog_status: { available: true, stale: false },
    get_vehicle_makes: [{ name: "ACURA" }, { name: "Honda" }],
    get_vehicle_models: [{ name: "Civic" }, { name: "Accord" }],
    get_maintenance_task_baselines: [
      { task_type_key: "engine_oil_filter", interval_km: 8000, interval_months: 6 },
      { task_type_key: "brake_fluid", interval_km: 40000, interval_months: 24 },
    ],
  };
}

describe("car dashboard", () => {
  test("metrics, status and the three most urgent in order with their due texts", async () => {
    renderApp("/car", fleetReplies());
    const urgent = await screen.findByRole("region", { name: "Most urgent" });
    const rows = within(urgent).getAllByRole("listitem");
    expect(rows.map((row) => within(row).getByText(/ · /).textContent)).toEqual([
      "2019 Honda Civic · Engine oil and filter",
      "Van · Wipers",
      "2019 Honda Civic · Coolant",
    ]);
    expect(within(rows[0]).getByText("500 km overdue")).toBeInTheDocument();
    expect(within(rows[1]).getAllByText("Due now")).toHaveLength(2); // the due text and the badge
    expect(within(rows[2]).getByText("Due in 5 days")).toBeInTheDocument();
    expect(within(rows[0]).getByRole("link", { name: "Manage in garage" })).toHaveAttribute("href", "/car/garage?vehicle=1");
    expect(within(urgent).getByRole("link", { name: "View all 4 in garage" })).toBeInTheDocument();
    expect(screen.getByText("Needs attention").nextSibling).toHaveTextContent("4");
    expect(screen.getByText("On track").nextSibling).toHaveTextContent("1");
    expect(screen.getByText("4 items need attention")).toBeInTheDocument();
    expect(screen.getByRole("region", { name: "Your cars" })).toBeInTheDocument();
  });

  test("without a vehicle: the welcome, the checklist and its dismissal", async () => {
    renderApp("/car", fleetReplies([]));
    expect(await screen.findByText("Let's set up your garage")).toBeInTheDocument();
    const checklist = screen.getByRole("region", { name: "Getting started" });
    expect(within(checklist).getByText("0 of 3 steps done")).toBeInTheDocument();
    await userEvent.click(within(checklist).getByRole("button", { name: "Dismiss" }));
    expect(screen.queryByRole("region", { name: "Getting started" })).not.toBeInTheDocument();
    expect(readStored(STORAGE_KEYS.carOnboardingDismissed)).toBe("true");
    await userEvent.click(screen.getByRole("button", { name: "Add my first car" }));
    expect(await screen.findByRole("dialog", { name: "Add vehicle" })).toBeInTheDocument();
  });

  test("a failing read shows the card's error", async () => {
    const { bridge } = renderApp("/car", fleetReplies());
    bridge.fail("get_vehicles", { type: "Database", message: "locked" });
    expect(await screen.findByText("This couldn't be loaded.")).toBeInTheDocument();
  });
});

describe("garage", () => {
  test("the chosen vehicle, its schedule and history", async () => {
    renderApp("/car/garage?vehicle=1", fleetReplies());
    expect(await screen.findByRole("region", { name: "2019 Honda Civic" })).toBeInTheDocument();
    const schedule = screen.getByRole("region", { name: "Schedule" });
    expect(within(schedule).getAllByRole("listitem").map((row) => row.getAttribute("aria-label"))).toEqual([
      "Engine oil and filter: Overdue",
      "Coolant: Due soon",
      "Brake pads: On track",
    ]);
    const history = screen.getByRole("region", { name: "Service history" });
    expect(await within(history).findByText("Windshield")).toBeInTheDocument();
    expect(within(history).getByText("Front only")).toBeInTheDocument();
  });

  test("adds a vehicle from the catalog with the recommended schedule", async () => {
    const { bridge } = renderApp("/car/garage", { ...fleetReplies([]), create_vehicle: CIVIC });
    await userEvent.click((await screen.findAllByRole("button", { name: "Add vehicle" }))[0]);
    const panel = await screen.findByRole("dialog", { name: "Add vehicle" });
    await userEvent.type(within(panel).getByLabelText("Year"), "2019");
    await userEvent.type(within(panel).getByLabelText("Make"), "honda");
    await waitFor(() => expect(bridge.callsOf("get_vehicle_models")).toEqual([{ make: "Honda", year: 2019 }]));
    await userEvent.type(within(panel).getByLabelText("Model"), "Civic");
    await userEvent.click(within(panel).getByRole("button", { name: "Save" }));
    expect(within(panel).getByText("Enter the odometer reading")).toBeInTheDocument();
    await userEvent.type(within(panel).getByLabelText("Odometer (km)"), "1.5");
    await userEvent.click(within(panel).getByRole("button", { name: "Save" }));
    expect(within(panel).getByText("Enter a whole number of kilometres, 0 or more")).toBeInTheDocument();
    await userEvent.clear(within(panel).getByLabelText("Odometer (km)"));
    await userEvent.type(within(panel).getByLabelText("Odometer (km)"), "42000");
    await userEvent.click(within(panel).getByRole("button", { name: "Save" }));
    await waitFor(() =>
      expect(bridge.callsOf("create_vehicle")).toEqual([
        { odometer_km: 42000, make: "Honda", model: "Civic", year: 2019, use_default_template: true, custom_tasks: null },
      ]),
    );
  });

  test.each([
    ["1899", "Enter a year from 1900 to 2100"],
    ["2101", "Enter a year from 1900 to 2100"],
    ["20x5", "Enter a year from 1900 to 2100"],
  ])("refuses the year %s", async (year, message) => {
    const { bridge } = renderApp("/car/garage", { ...fleetReplies([]), get_vehicle_catalog_status: { available: false, stale: true } });
    await userEvent.click((await screen.findAllByRole("button", { name: "Add vehicle" }))[0]);
    const panel = await screen.findByRole("dialog", { name: "Add vehicle" });
    expect(within(panel).getByText("The make list isn't available right now; type the make and model.")).toBeInTheDocument();
    await userEvent.type(within(panel).getByLabelText("Year"), year);
    await userEvent.type(within(panel).getByLabelText("Odometer (km)"), "10");
    await userEvent.click(within(panel).getByRole("button", { name: "Save" }));
    expect(within(panel).getByText(message)).toBeInTheDocument();
    expect(bridge.callsOf("create_vehicle")).toEqual([]);
  });

  test("a make the catalog lacks switches to free text, and the catalog comes back", async () => {
    renderApp("/car/garage", fleetReplies([]));
    await userEvent.click((await screen.findAllByRole("button", { name: "Add vehicle" }))[0]);
    const panel = await screen.findByRole("dialog", { name: "Add vehicle" });
    await waitFor(() => expect(within(panel).getByLabelText("Make")).toHaveAttribute("list"));
    await userEvent.type(within(panel).getByLabelText("Make"), "Zastava");
    expect(within(panel).getByLabelText("Make")).not.toHaveAttribute("list");
    await userEvent.click(within(panel).getByRole("button", { name: "Use catalog" }));
    expect(within(panel).getByLabelText("Make")).toHaveAttribute("list");
  });

  test("the odometer in place: refused readings stay, a whole number is sent", async () => {
    const { bridge } = renderApp("/car/garage?vehicle=1", { ...fleetReplies(), update_vehicle_odometer: FLEET[0] });
    await userEvent.click(await screen.findByRole("button", { name: "Odometer: 42,000 km" }));
    const field = screen.getByRole("textbox", { name: "Odometer" });
    await userEvent.clear(field);
    await userEvent.type(field, "-1{Enter}");
    expect(screen.getByText("Enter a whole number of kilometres, 0 or more")).toBeInTheDocument();
    await userEvent.clear(field);
    await userEvent.type(field, "43000{Enter}");
    await waitFor(() => expect(bridge.callsOf("update_vehicle_odometer")).toEqual([{ vehicle_id: 1, odometer_km: 43000 }]));
  });

  test("a custom task needs a name and one interval above 0", async () => {
    const { bridge } = renderApp("/car/garage?vehicle=1", { ...fleetReplies(), add_maintenance_task: FLEET[0].tasks[0] });
    await userEvent.click(await screen.findByRole("button", { name: "Add service" }));
    const panel = await screen.findByRole("dialog", { name: "Add a service to the schedule" });
    await userEvent.click(within(panel).getByRole("radio", { name: "My own" }));
    await userEvent.click(within(panel).getByRole("button", { name: "Save" }));
    expect(within(panel).getByText("Enter a name for the service")).toBeInTheDocument();
    expect(within(panel).getByText("Set at least one interval above 0")).toBeInTheDocument();
    await userEvent.type(within(panel).getByLabelText("Service name"), " Wipers ");
    await userEvent.type(within(panel).getByLabelText("Every (months)"), "12");
    await userEvent.click(within(panel).getByRole("button", { name: "Save" }));
    await waitFor(() =>
      expect(bridge.callsOf("add_maintenance_task")).toEqual([
        { input: { vehicle_id: 1, custom_task_name: "Wipers", interval_km: 0, interval_months: 12 } },
      ]),
    );
  });

  test("logs a scheduled service with today and the vehicle's reading", async () => {
    const { bridge } = renderApp("/car/garage?vehicle=1", {
      ...fleetReplies(),
      log_maintenance_service: { log: {}, odometer_updated: false },
    });
    await userEvent.click(await screen.findByRole("button", { name: "Log service: Coolant" }));
    const panel = await screen.findByRole("dialog");
    expect(within(panel).getByLabelText("Odometer (km)")).toHaveValue("42000");
    await userEvent.type(within(panel).getByLabelText("Notes (optional)"), "  topped up  ");
    await userEvent.click(within(panel).getByRole("button", { name: "Save service" }));
    await waitFor(() => expect(bridge.callsOf("log_maintenance_service")).toHaveLength(1));
    const [{ input }] = bridge.callsOf("log_maintenance_service") as Array<{ input: Record<string, unknown> }>;
    expect(input).toMatchObject({ task_id: 13, odometer_km: 42000, notes: "topped up" });
    expect(input.service_date).toMatch(/^\d{4}-\d{2}-\d{2}$/);
  });

  test("deletes a logged service after confirmation", async () => {
    const { bridge } = renderApp("/car/garage?vehicle=1", { ...fleetReplies(), delete_service_log: { deleted_log_id: 8, vehicle_id: 1 } });
    await userEvent.click(await screen.findByRole("button", { name: "Delete Windshield" }));
    const dialog = await screen.findByRole("alertdialog");
    expect(within(dialog).getByText(/The schedule isn't affected./)).toBeInTheDocument();
    await userEvent.click(within(dialog).getByRole("button", { name: "Delete" }));
    await waitFor(() => expect(bridge.callsOf("delete_service_log")).toEqual([{ log_id: 8 }]));
  });

  test("deletes a vehicle after confirmation and shows the one left, never asking for the deleted one again", async () => {
    let fleet = FLEET;
    const { bridge } = renderApp("/car/garage?vehicle=1", {
      ...fleetReplies(),
      get_vehicles: () => fleet.map((entry) => entry.vehicle),
      get_vehicle: ({ id }: Record<string, unknown>) => {
        const found = fleet.find((entry) => entry.vehicle.id === id);
        if (!found) throw { type: "database", message: "Vehicle not found" };
        return found;
      },
      delete_vehicle: ({ id }: Record<string, unknown>) => {
        fleet = fleet.filter((entry) => entry.vehicle.id !== id);
        return null;
      },
    });
    await userEvent.click(await screen.findByRole("button", { name: "Delete vehicle" }));
    const dialog = await screen.findByRole("alertdialog");
    await userEvent.click(within(dialog).getByRole("button", { name: "Delete vehicle" }));
    expect(await screen.findByRole("region", { name: "Van" })).toBeInTheDocument();
    expect(bridge.callsOf("delete_vehicle")).toEqual([{ id: 1 }]);
    const deletedAt = bridge.calls.findIndex((call) => call.command === "delete_vehicle");
    const askedAfter = bridge.calls.slice(deletedAt).filter((call) => call.command === "get_vehicle").map((call) => call.args.id);
    expect(askedAfter).not.toContain(1);
    expect(screen.queryByText("This couldn't be loaded.")).not.toBeInTheDocument();
  });

  test("edits the vehicle's year, make and model, with a stale catalog's hint", async () => {
    const { bridge } = renderApp("/car/garage?vehicle=1", {
      ...fleetReplies(),
      get_vehicle_catalog_status: { available: true, stale: true },
      update_vehicle: CIVIC,
    });
    await userEvent.click(await screen.findByRole("button", { name: "Edit vehicle" }));
    const panel = await screen.findByRole("dialog", { name: "Edit vehicle" });
    expect(await within(panel).findByText("The make list may be out of date; type a make if yours is missing.")).toBeInTheDocument();
    expect(within(panel).queryByLabelText("Odometer (km)")).not.toBeInTheDocument();
    await userEvent.clear(within(panel).getByLabelText("Model"));
    await userEvent.type(within(panel).getByLabelText("Model"), "Accord");
    await userEvent.click(within(panel).getByRole("button", { name: "Save" }));
    await waitFor(() => expect(bridge.callsOf("update_vehicle")).toEqual([{ id: 1, make: "Honda", model: "Accord", year: 2019 }]));
  });

  test("a custom service needs its name; a core refusal goes under its field", async () => {
    const { bridge } = renderApp("/car/garage?vehicle=1", fleetReplies());
    bridge.fail("log_custom_service", { type: "validation", message: "Service date must be YYYY-MM-DD", field: "service_date" });
    await userEvent.click(await screen.findByRole("button", { name: "Log custom service" }));
    const panel = await screen.findByRole("dialog", { name: "Log a custom service" });
    await userEvent.click(within(panel).getByRole("button", { name: "Save service" }));
    expect(within(panel).getByText("Enter a name for the service")).toBeInTheDocument();
    expect(bridge.callsOf("log_custom_service")).toEqual([]);
    await userEvent.type(within(panel).getByLabelText("Service"), "Windshield");
    await userEvent.click(within(panel).getByRole("button", { name: "Save service" }));
    expect(await within(panel).findByText("Service date must be YYYY-MM-DD")).toBeInTheDocument();
  });
});

