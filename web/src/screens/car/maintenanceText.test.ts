import { describe, expect, test } from "vitest";
import { createI18n } from "../../i18n";
import type { MaintenanceTaskStatus, VehicleWithTasks } from "../../records";
import { readIntervals, readWholeNumber, readYear } from "./carForms";
import { checklistSteps, fleetMetrics } from "./fleet";
import { dueText, taskName, tasksNeedingAttention, vehicleName } from "./maintenanceText";

const i18n = createI18n("en");
const t = i18n.t;

function task(overrides: Partial<MaintenanceTaskStatus> = {}): MaintenanceTaskStatus {
  return {
    id: 1,
    vehicle_id: 1,
    task_type_key: "engine_oil_filter",
    interval_km: 8000,
    interval_months: 6,
    last_service_date: "2026-06-01",
    last_service_odometer_km: 10000,
    status: "ok",
    km_remaining: null,
    days_remaining: null,
    next_due_date: null,
    next_due_odometer_km: null,
    default_interval_km: 8000,
    default_interval_months: 6,
    ...overrides,
  };
}

describe("due text", () => {
  test.each<[string, Partial<MaintenanceTaskStatus>, string | null]>([
    ["days come first when fewer", { km_remaining: 500, days_remaining: 20, next_due_date: "2027-01-07" }, "Due Jan 7, 2027"],
    ["kilometres when fewer than days", { km_remaining: 12, days_remaining: 40 }, "12 km remaining"],
    ["equal counts read as days", { km_remaining: 10, days_remaining: 10, status: "upcoming" }, "Due in 10 days"],
    ["one day", { days_remaining: 1, status: "upcoming" }, "Due in 1 day"],
    ["14 days are counted", { days_remaining: 14, next_due_date: "2027-01-01" }, "Due in 14 days"],
    ["15 days give the date", { days_remaining: 15, next_due_date: "2027-01-01" }, "Due Jan 1, 2027"],
    ["15 days without a date are counted", { days_remaining: 15 }, "Due in 15 days"],
    ["due today", { days_remaining: 0, status: "due" }, "Due today"],
    ["due now by kilometres", { km_remaining: 0, status: "due" }, "Due now"],
    ["overdue up to 14 days", { days_remaining: -14, status: "overdue", next_due_date: "2026-12-04" }, "14 days overdue"],
    ["overdue beyond 14 days gives the date", { days_remaining: -15, status: "overdue", next_due_date: "2026-12-03" }, "Due Dec 3, 2026"],
    ["overdue kilometres without the sign", { km_remaining: -1200, status: "overdue" }, "1,200 km overdue"],
    ["an overdue status with a positive count", { km_remaining: 30, status: "overdue" }, "30 km overdue"],
    ["never serviced", { last_service_date: null, km_remaining: 800 }, "Not yet serviced · 800 km remaining"],
    ["never serviced without a measure", { last_service_date: null }, "Not yet serviced"],
    ["serviced without a measure", {}, null],
  ])("%s", (_name, overrides, expected) => {
    expect(dueText(task(overrides), t, "en")).toBe(expected);
  });
});

describe("names", () => {
  const vehicle = { nickname: "", make: null, model: null, year: null };
  test.each([
    [{ ...vehicle, year: 2019, make: "Toyota", model: "Corolla" }, "2019 Toyota Corolla"],
    [{ ...vehicle, make: " Honda ", model: "" }, "Honda"],
    [{ ...vehicle, nickname: "Blue van" }, "Blue van"],
    [vehicle, "Vehicle"],
  ])("vehicle %#", (input, expected) => {
    expect(vehicleName(input, t)).toBe(expected);
  });

  test("a task by its own name, its catalog name, or its unknown key", () => {
    expect(taskName({ task_type_key: "custom_1", custom_task_name: "Wipers" }, t)).toBe("Wipers");
    expect(taskName({ task_type_key: "brake_pads" }, t)).toBe("Brake pads");
    expect(taskName({ task_type_key: "flux_capacitor" }, t)).toBe("flux_capacitor");
  });
});

function fleetEntry(id: number, name: string, tasks: Array<Partial<MaintenanceTaskStatus>>): VehicleWithTasks {
  return {
    vehicle: { id, nickname: name, odometer_km: 0, created_at: "", updated_at: "" },
    tasks: tasks.map((overrides, index) => task({ id: id * 100 + index, vehicle_id: id, ...overrides })),
  };
}

test("the most urgent: overdue, due, upcoming, then vehicle name, then task name; ok tasks never", () => {
  const fleet = [
    fleetEntry(1, "Zed", [{ status: "upcoming", task_type_key: "coolant" }, { status: "overdue", task_type_key: "spark_plugs" }]),
    fleetEntry(2, "Alpha", [
      { status: "upcoming", task_type_key: "brake_pads" },
      { status: "due", task_type_key: "coolant" },
      { status: "ok", task_type_key: "brake_fluid" },
      { status: "upcoming", task_type_key: "brake_discs" },
    ]),
  ];
  const order = tasksNeedingAttention(fleet, t, "en").map((row) => `${row.vehicleName} · ${row.taskName}`);
  expect(order).toEqual(["Zed · Spark plugs", "Alpha · Coolant", "Alpha · Brake discs", "Alpha · Brake pads", "Zed · Coolant"]);
  expect(fleetMetrics(fleet)).toEqual({ needsAttention: 5, onTrack: 1, worst: "overdue" });
});

test("the checklist follows vehicles, tasks and logged services", () => {
  const done = (fleet: VehicleWithTasks[]) => checklistSteps(fleet).map((step) => step.done);
  expect(done([])).toEqual([false, false, false]);
  expect(done([fleetEntry(1, "A", [])])).toEqual([true, false, false]);
  expect(done([fleetEntry(1, "A", [{ last_service_date: null }])])).toEqual([true, true, false]);
  expect(done([fleetEntry(1, "A", [{ last_service_date: "2026-01-01" }])])).toEqual([true, true, true]);
});

describe("field checks", () => {
  test.each([
    ["", { ok: false, problem: "blank" }],
    ["  ", { ok: false, problem: "blank" }],
    ["-1", { ok: false, problem: "invalid" }],
    ["1.5", { ok: false, problem: "invalid" }],
    ["12a", { ok: false, problem: "invalid" }],
    ["99999999999999999999", { ok: false, problem: "invalid" }],
    ["0", { ok: true, value: 0 }],
    [" 42150 ", { ok: true, value: 42150 }],
  ])("odometer %j", (text, expected) => {
    expect(readWholeNumber(text)).toEqual(expected);
  });

  test.each([
    ["1899", null],
    ["1900", 1900],
    ["2100", 2100],
    ["2101", null],
    ["20x5", null],
  ])("year %s", (text, expected) => {
    expect(readYear(text)).toBe(expected);
  });

  test.each([
    ["", "", { ok: false, problem: "bothZero", field: "km" }],
    ["0", "0", { ok: false, problem: "bothZero", field: "km" }],
    ["0", "12", { ok: true, km: 0, months: 12 }],
    ["", "12", { ok: true, km: 0, months: 12 }],
    ["5000", "", { ok: true, km: 5000, months: 0 }],
    ["5k", "", { ok: false, problem: "invalid", field: "km" }],
    ["100", "-3", { ok: false, problem: "invalid", field: "months" }],
  ])("intervals %j and %j", (km, months, expected) => {
    expect(readIntervals(km, months)).toEqual(expected);
  });
});
