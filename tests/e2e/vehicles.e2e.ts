// The vehicle catalog of the real program against a small fake vehicle
// database on loopback (LODRA_E2E_VEHICLE_DATABASE_URL): the first start
// fetches the car makes and writes makes.json and meta.json, and the page's
// get_vehicle_catalog_status answers available and fresh; a second start
// finds the list fresh and sends nothing.
import fs from "node:fs";
import http from "node:http";
import type { AddressInfo } from "node:net";
import path from "node:path";
import { afterAll, beforeAll, expect, test } from "vitest";
import { LodraSession, Profile, waitFor } from "./support/lodra";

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
