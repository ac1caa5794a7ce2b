// The car screens on the real program, with a loopback stand-in for the
// public vehicle database: a car added from the catalog, another typed freely
// while the database is down, the schedule edited, a custom task, services
// logged, the odometer changed in place, the history edited and deleted, and
// the dashboard following; every figure read against the core's replies.
// Screenshots light and dark (the garage also in French).
import http from "node:http";
import type { AddressInfo } from "node:net";
import { Key } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { LodraSession, Profile, waitFor } from "./support/lodra";
import { reply, Screen } from "./support/screens";

/** Makes and models in the database's own format; `down` answers every request with 503. */
class FakeVehicleDatabase {
  requests: string[] = [];
  down = false;
  private readonly server = http.createServer((request, response) => {
    const url = request.url ?? "";
    this.requests.push(url);
    if (this.down) return void response.writeHead(503).end();
    const results = url.startsWith("/api/vehicles/GetMakesForVehicleType/car")
      ? ["Honda", "Toyota"].map((name, index) => ({ MakeId: index + 1, MakeName: name }))
      : url.startsWith("/api/vehicles/GetModelsForMakeYear/make/Honda/modelyear/2019")
        ? ["Civic", "Accord"].map((name, index) => ({ Make_Name: "Honda", Model_ID: index + 1, Model_Name: name }))
        : null;
    if (results === null) return void response.writeHead(404).end();
    response.writeHead(200, { "Content-Type": "application/json" }).end(JSON.stringify({ Count: results.length, Message: "Response returned successfully", Results: results }));
  });

  async start(): Promise<string> {
    await new Promise<void>((resolve) => this.server.listen(0, "127.0.0.1", resolve));
    return `http://127.0.0.1:${(this.server.address() as AddressInfo).port}/api/vehicles/`;
  }

  close(): Promise<void> {
    return new Promise((resolve) => this.server.close(() => resolve()));
  }
}

interface Vehicle {
  id: number;
  make: string | null;
  model: string | null;
  year: number | null;
  odometer_km: number;
}
interface Task {
  id: number;
  task_type_key: string;
  custom_task_name?: string;
  interval_km: number;
  interval_months: number;
  status: string;
  last_service_date: string | null;
}
interface HistoryEntry {
  id: number;
  custom_service_name?: string;
  task_type_key?: string;
  odometer_km: number;
  notes: string | null;
}

const fake = new FakeVehicleDatabase();
const profile = new Profile();
let app: LodraSession;
let screen: Screen;
let civicId = 0;

const call = <T = Record<string, unknown>>(command: string, args: Record<string, unknown> = {}) => reply<T>(app, command, args);
const vehicle = (id: number) => call<{ vehicle: Vehicle; tasks: Task[] }>("get_vehicle", { id });
const history = (id: number) => call<HistoryEntry[]>("get_service_history", { vehicle_id: id });

/** Clicks a control after bringing it to the middle of the window, clear of the toasts in the corner. */
async function press(name: string, within = "body"): Promise<void> {
  // A refreshed list may redraw the control between finding and clicking it: find it again.
  await waitFor(`a click on "${name}"`, async () => {
    const control = await screen.control(name, within);
    await app.driver.executeScript('arguments[0].scrollIntoView({ block: "center" });', control);
    return control.click().then(
      () => true,
      () => false,
    );
  });
}

async function fillDialog(label: string, value: string): Promise<void> {
  await screen.fill(await screen.dialogField(label), value);
}

/** Types into a textarea as a person would (the shared helper handles inputs and selects). */
async function fillNotes(label: string, value: string): Promise<void> {
  const field = await screen.dialogField(label);
  await app.driver.executeScript(
    `const [field, value] = arguments;
     Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value").set.call(field, value);
     field.dispatchEvent(new Event("input", { bubbles: true }));`,
    field,
    value,
  );
}

/** Clicks the label (of a radio button) whose text starts with `text`, inside the open dialog. */
async function chooseOption(text: string): Promise<void> {
  const label = await waitFor(`the option "${text}"`, () =>
    app.driver.executeScript<unknown>(
      `return [...document.querySelectorAll("[role=dialog] label")].find((label) => label.textContent.trim().startsWith(arguments[0])) ?? null;`,
      text,
    ),
  );
  await app.driver.executeScript("arguments[0].click();", label);
}

async function waitForDialogClosed(): Promise<void> {
  await waitFor("the panel closed", async () => !(await app.driver.executeScript<boolean>('return !!document.querySelector("[role=dialog]");')));
}

/** The dashboard's three metrics as the page shows them. */
function metrics(): Promise<Record<string, string>> {
  return app.driver.executeScript<Record<string, string>>(
    `return Object.fromEntries([...document.querySelectorAll("dl dt")].map((term) => [term.textContent.trim(), term.nextElementSibling.textContent.trim()]));`,
  );
}

beforeAll(async () => {
  profile.env.LODRA_E2E_VEHICLE_DATABASE_URL = await fake.start();
  app = await LodraSession.start(profile);
  screen = new Screen(app);
  await waitFor("the catalog's makes", () => profile.logMessages().includes("Vehicle catalog makes cache refreshed"));
  await call("mark_picker_passed");
});
afterAll(async () => {
  await app?.stop();
  await fake.close();
  profile.remove();
});

describe("car", () => {
  test("the first car from the catalog, from the dashboard", async () => {
    await screen.open("/car");
    await screen.waitForText("Let's set up your garage");
    await screen.cardShows("Getting started", ["0 of 3 steps done", "0%"]);
    await screen.shot("car-dashboard-empty-light");

    await press("Add my first car");
    await fillDialog("Year", "2019");
    await fillDialog("Make", "Honda");
    await waitFor("the models asked for", () => fake.requests.some((url) => url.includes("GetModelsForMakeYear/make/Honda/modelyear/2019")));
    await fillDialog("Model", "Civic");
    await fillDialog("Odometer (km)", "42000");
    await press("Save", "[role=dialog]");
    await waitForDialogClosed();

    const vehicles = await call<Vehicle[]>("get_vehicles");
    expect(vehicles).toHaveLength(1);
    expect(vehicles[0]).toMatchObject({ make: "Honda", model: "Civic", year: 2019, odometer_km: 42000 });
    civicId = vehicles[0].id;
    expect((await vehicle(civicId)).tasks.length).toBeGreaterThan(0);
    await screen.cardShows("Getting started", ["2 of 3 steps done", "67%"]);
  });

  test("a second car typed freely while the database is down, with its own schedule", async () => {
    fake.down = true;
    await screen.open("/car/garage");
    await press("Add vehicle");
    await fillDialog("Year", "2005");
    await fillDialog("Make", "Lada Niva");
    await screen.control("Use catalog", "[role=dialog]");
    await fillDialog("Model", "4x4");
    await fillDialog("Odometer (km)", "150000");
    await chooseOption("My own schedule");
    await press("Save", "[role=dialog]");
    await waitForDialogClosed();
    const lada = (await call<Vehicle[]>("get_vehicles")).find((entry) => entry.make === "Lada Niva");
    expect(lada).toMatchObject({ model: "4x4", year: 2005, odometer_km: 150000 });
    expect((await vehicle(lada!.id)).tasks).toEqual([]);
    await screen.waitForText("No services scheduled");
    fake.down = false;
  });

  test("the schedule edited, a custom task, services logged, the odometer in place", async () => {
    await screen.open(`/car/garage?vehicle=${civicId}`);
    await screen.cardShows("2019 Honda Civic", ["42,000 km"]);

    await press("Edit interval: Engine oil and filter");
    await screen.waitForText("Usually every 8,000 km or 6 months.");
    await fillDialog("Every (km)", "10000");
    await fillDialog("Every (months)", "12");
    await press("Save", "[role=dialog]");
    await waitForDialogClosed();
    const oil = (await vehicle(civicId)).tasks.find((task) => task.task_type_key === "engine_oil_filter");
    expect(oil).toMatchObject({ interval_km: 10000, interval_months: 12 });

    await press("Add service");
    await chooseOption("My own");
    await fillDialog("Service name", "Wipers");
    await press("Save", "[role=dialog]");
    await screen.waitForText("Set at least one interval above 0");
    await fillDialog("Every (months)", "12");
    await press("Save", "[role=dialog]");
    await waitForDialogClosed();
    expect((await vehicle(civicId)).tasks.find((task) => task.custom_task_name === "Wipers")).toMatchObject({ interval_km: 0, interval_months: 12 });

    await press("Log service: Engine oil and filter");
    await fillDialog("Odometer (km)", "42500");
    await fillNotes("Notes (optional)", "  synthetic  ");
    await press("Save service", "[role=dialog]");
    await waitForDialogClosed();

    await press("Log custom service");
    await fillDialog("Service", "Windshield");
    await fillDialog("Odometer (km)", "");
    await press("Save service", "[role=dialog]");
    await screen.waitForText("Enter the odometer reading");
    await fillDialog("Odometer (km)", "42600");
    await press("Save service", "[role=dialog]");
    await waitForDialogClosed();

    const logged = await history(civicId);
    expect(logged.map((entry) => entry.custom_service_name ?? entry.task_type_key).sort()).toEqual(["Windshield", "engine_oil_filter"]);
    expect(logged.find((entry) => entry.task_type_key === "engine_oil_filter")?.notes).toBe("synthetic");
    expect((await vehicle(civicId)).vehicle.odometer_km).toBe(42600);
    await screen.cardShows("Service history", ["Windshield", "42,600 km", "Engine oil and filter", "42,500 km", "synthetic"]);

    await press("Odometer: 42,600 km");
    const field = await screen.control("Odometer");
    await screen.fill(field, "1.5");
    await field.sendKeys(Key.ENTER);
    await screen.waitForText("Enter a whole number of kilometres, 0 or more");
    await screen.fill(field, "43000");
    await field.sendKeys(Key.ENTER);
    await waitFor("the new odometer", async () => (await vehicle(civicId)).vehicle.odometer_km === 43000);
    await screen.cardShows("2019 Honda Civic", ["43,000 km"]);
  });

  test("the history edited and deleted", async () => {
    await press("Edit Windshield");
    await fillNotes("Notes (optional)", "chip repaired");
    await press("Save service", "[role=dialog]");
    await waitForDialogClosed();
    await waitFor("the edited notes", async () => (await history(civicId)).some((entry) => entry.notes === "chip repaired"));
    await screen.cardShows("Service history", ["chip repaired"]);

    await press("Delete Engine oil and filter");
    await screen.click("Delete", "[role=alertdialog]");
    await waitFor("one log left", async () => (await history(civicId)).length === 1);
    await screen.waitForNoText("synthetic");
    await screen.shot("car-garage-light");
    await screen.open(`/car/garage?vehicle=${civicId}`, { theme: "dark" });
    await screen.cardShows("Service history", ["Windshield"]);
    await screen.shot("car-garage-dark");
    await screen.open(`/car/garage?vehicle=${civicId}`, { theme: "light", "lodra:language": "fr" });
    await screen.cardShows("Historique d'entretien", ["Windshield"]);
    await screen.shot("car-garage-fr");
  });

  test("the dashboard follows: metrics, status and the most urgent equal the replies", async () => {
    const oil = (await vehicle(civicId)).tasks.find((task) => task.task_type_key === "engine_oil_filter")!;
    await call("log_maintenance_service", { input: { task_id: oil.id, service_date: "2026-01-15", odometer_km: 43000, notes: null } });
    // Wipers every 12 months, last done at the start of 2024: overdue since 2025-01-01.
    const wipers = (await vehicle(civicId)).tasks.find((task) => task.custom_task_name === "Wipers")!;
    await call("log_maintenance_service", { input: { task_id: wipers.id, service_date: "2024-01-01", odometer_km: 30000, notes: null } });
    await screen.open("/car", { "lodra:language": "en" });
    const fleet = await Promise.all((await call<Vehicle[]>("get_vehicles")).map((entry) => vehicle(entry.id)));
    const statuses = fleet.flatMap((entry) => entry.tasks.map((task) => task.status));
    const onTrack = statuses.filter((status) => status === "ok").length;
    await waitFor("the metrics", async () => {
      const shown = await metrics();
      return shown.Vehicles === "2" && shown["On track"] === String(onTrack) && shown["Needs attention"] === String(statuses.length - onTrack);
    });
    const overdue = fleet.flatMap((entry) => entry.tasks.filter((task) => task.status === "overdue"));
    expect(overdue.map((task) => task.custom_task_name)).toEqual(["Wipers"]);
    expect(overdue[0]).toMatchObject({ next_due_date: "2025-01-01" });
    const urgent = await screen.cardShows("Most urgent", ["2019 Honda Civic · Wipers", "Due Jan 1, 2025", "Overdue", "Manage in garage"]);
    expect(urgent.match(/ · /g)).toHaveLength(statuses.length - onTrack);
    await screen.cardShows("Your cars", [statuses.length - onTrack === 1 ? "1 item needs attention" : `${statuses.length - onTrack} items need attention`]);
    // Every step is done once a service is logged: the checklist is gone.
    await screen.waitForNoText("Getting started");
    await screen.shot("car-dashboard-light");
    await screen.open("/car", { theme: "dark" });
    await screen.waitForText("Your cars");
    await screen.shot("car-dashboard-dark");
    await screen.open("/car", { theme: "light" });
  });

  test("the checklist, once dismissed, stays away", async () => {
    for (const entry of (await history(civicId)).filter((log) => log.task_type_key !== undefined)) {
      await call("delete_service_log", { log_id: entry.id });
    }
    await screen.open("/car");
    await screen.cardShows("Getting started", ["2 of 3 steps done"]);
    await press("Dismiss");
    await screen.waitForNoText("Getting started");
    await screen.open("/car");
    await screen.waitForText("Your cars");
    expect(await screen.bodyText()).not.toContain("Getting started");
  });
});
