// The vehicle catalog of the real program against a small fake vehicle
// database on loopback (LODRA_E2E_VEHICLE_DATABASE_URL): the first start
// fetches the car makes and writes makes.json and meta.json, and the page's
// get_vehicle_catalog_status answers available and fresh; a second start
// finds the list fresh and sends nothing. With the database unreachable, the
// garage's add-vehicle panel says the list is missing or may be out of date,
// and a car is added either way.
import fs from "node:fs";
import http from "node:http";
import type { AddressInfo } from "node:net";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { LodraSession, Profile, waitFor } from "./support/lodra";
import { Screen } from "./support/screens";

/** Answers the makes request in the service's format and counts every request. */
class FakeVehicleDatabase {
  requests: string[] = [];
  private readonly server = http.createServer((request, response) => {
    this.requests.push(request.url ?? "");
    if (request.url !== "/api/vehicles/GetMakesForVehicleType/car?format=json") {
      response.writeHead(404).end();
      return;
    }
    const results = [" Honda", "ACURA", null].map((name, index) => ({
      MakeId: index + 1,
      MakeName: name,
      VehicleTypeId: 2,
      VehicleTypeName: "Passenger Car",
    }));
    response
      .writeHead(200, { "Content-Type": "application/json" })
      .end(JSON.stringify({ Count: results.length, Message: "Response returned successfully", SearchCriteria: "Vehicle Type: car", Results: results }));
  });

  async start(): Promise<string> {
    await new Promise<void>((resolve) => this.server.listen(0, "127.0.0.1", resolve));
    return `http://127.0.0.1:${(this.server.address() as AddressInfo).port}/api/vehicles/`;
  }

  close(): Promise<void> {
    return new Promise((resolve) => this.server.close(() => resolve()));
  }
}

const fake = new FakeVehicleDatabase();
const profile = new Profile();
const catalogDir = () => path.join(profile.appDataDir, "vehicle_catalog");

beforeAll(async () => {
  profile.env.LODRA_E2E_VEHICLE_DATABASE_URL = await fake.start();
});
afterAll(async () => {
  await fake.close();
  profile.remove();
});

test("the first start fills the catalog; the second sends nothing", async () => {
  const first = await LodraSession.start(profile);
  try {
    await waitFor("the refreshed catalog in the log", () =>
      profile.logMessages().includes("Vehicle catalog makes cache refreshed"),
    );
    expect(fake.requests).toEqual(["/api/vehicles/GetMakesForVehicleType/car?format=json"]);
    const makes = JSON.parse(fs.readFileSync(path.join(catalogDir(), "makes.json"), "utf8"));
    expect(makes).toEqual({ makes: [{ name: "ACURA" }, { name: "Honda" }] });
    const meta = JSON.parse(fs.readFileSync(path.join(catalogDir(), "meta.json"), "utf8"));
    expect(meta).toMatchObject({ ttl_days: 180, schema_version: 1 });

    const status = await first.invoke("get_vehicle_catalog_status");
    expect(status).toEqual({ ok: true, value: { available: true, cachedAt: meta.cached_at, stale: false } });
    expect(await first.invoke("get_vehicle_makes")).toEqual({ ok: true, value: makes.makes });
  } finally {
    await first.stop({ keepProfile: true });
  }

  const second = await LodraSession.start(profile);
  try {
    await waitFor("the fresh catalog in the log", () =>
      profile.logMessages().includes("Vehicle catalog cache is fresh; skipping background refresh"),
    );
    expect(fake.requests).toHaveLength(1);
  } finally {
    await second.stop({ keepProfile: true });
  }
});

// The add-vehicle panel as the catalog's state leaves it: each case starts its
// own program with the database unreachable.
describe("the add-vehicle panel without the database", () => {
  const daysAgo = (days: number) => new Date(Date.now() - days * 86_400_000).toISOString().replace(/\.\d+Z$/, "Z");

  /** Writes a catalog of `makes` (and Honda's 2019 models) fetched `age` days ago into the profile. */
  function writeCatalog(into: Profile, age: number): void {
    const dir = path.join(into.appDataDir, "vehicle_catalog");
    fs.mkdirSync(path.join(dir, "models"), { recursive: true });
    fs.writeFileSync(path.join(dir, "makes.json"), JSON.stringify({ makes: [{ name: "Honda" }, { name: "Toyota" }] }));
    fs.writeFileSync(path.join(dir, "meta.json"), JSON.stringify({ cached_at: daysAgo(age), ttl_days: 180, schema_version: 1 }));
    fs.writeFileSync(path.join(dir, "models", "honda_2019.json"), JSON.stringify({ make: "Honda", year: 2019, models: [{ name: "Civic" }] }));
  }

  /** The options of the open panel's list for the field labelled `label`. */
  function listed(app: LodraSession, label: string): Promise<string[]> {
    return app.driver.executeScript<string[]>(
      `const label = [...document.querySelectorAll("[role=dialog] label")].find((element) => element.textContent.trim() === arguments[0]);
       const list = label && document.getElementById(label.htmlFor)?.list;
       return list ? [...list.options].map((option) => option.value) : [];`,
      label,
    );
  }

  const cases = [
    { name: "nothing cached: the panel says so and the car is typed freely", cachedDaysAgo: null, hint: "The make list isn't available right now; type the make and model." },
    { name: "a stale list: the hint, and the car chosen from the kept makes and models", cachedDaysAgo: 200, hint: "The make list may be out of date; type a make if yours is missing." },
  ];
  test.each(cases)("$name", async ({ cachedDaysAgo, hint }) => {
    const own = new Profile();
    if (cachedDaysAgo !== null) writeCatalog(own, cachedDaysAgo);
    const app = await LodraSession.start(own);
    try {
      await waitFor("the failed refresh in the log", () => own.logMessages().some((line) => line.startsWith("Vehicle catalog refresh failed")));
      expect(await app.invoke("get_vehicle_catalog_status")).toMatchObject({ ok: true, value: { available: cachedDaysAgo !== null, stale: true } });
      await app.invoke("mark_picker_passed");
      const screen = new Screen(app);
      await screen.open("/car/garage");
      await screen.click("Add vehicle");
      // The panel's rendered text: the driver's own text reading stumbles on a list's options.
      await waitFor(`"${hint}" in the panel`, async () =>
        (await app.driver.executeScript<string>('return document.querySelector("[role=dialog]")?.innerText ?? "";')).includes(hint),
      );
      await screen.fill(await screen.dialogField("Year"), "2019");
      await screen.fill(await screen.dialogField("Make"), "Honda");
      if (cachedDaysAgo !== null) {
        expect(await listed(app, "Make")).toEqual(["Honda", "Toyota"]);
        await waitFor("the kept models offered", async () => (await listed(app, "Model")).join() === "Civic");
      }
      await screen.fill(await screen.dialogField("Model"), "Civic");
      await screen.fill(await screen.dialogField("Odometer (km)"), "42000");
      await screen.shot(`garage-catalog-${cachedDaysAgo === null ? "down" : "stale"}-light`);
      await screen.click("Save", "[role=dialog]");
      await waitFor("the car stored", async () => {
        const answer = await app.invoke("get_vehicles");
        return answer.ok && (answer.value as Array<Record<string, unknown>>).some((car) => car.make === "Honda" && car.model === "Civic" && car.year === 2019);
      });
    } finally {
      await app.stop();
    }
  });
});
