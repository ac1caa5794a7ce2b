// What you own on the real program: an asset added through the panel and
// revalued in place; the sum, the subtotals and the values checked against
// get_assets read through the bridge. Screenshots light and dark.
import { Key } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { LodraSession, waitFor } from "./support/lodra";
import { money, reply, Screen } from "./support/screens";

let app: LodraSession;
let screen: Screen;

interface Asset {
  id: number;
  name: string;
  asset_type: string;
  value_cents: number;
}

const call = <T = Record<string, unknown>>(command: string, args: Record<string, unknown> = {}) => reply<T>(app, command, args);
const assets = () => call<Asset[]>("get_assets");

/** The text of the table row whose header is `name`. */
function row(name: string): Promise<string | null> {
  return app.driver.executeScript<string | null>(
    `return [...document.querySelectorAll("main th")].find((th) => th.textContent.trim() === arguments[0])?.closest("tr")?.innerText ?? null;`,
    name,
  );
}

beforeAll(async () => {
  app = await LodraSession.start();
  screen = new Screen(app);
  await app.waitForBridge();
  await call("mark_picker_passed");
  await call("create_asset", { name: "House", asset_type: "real_estate", value_cents: 45_000_000 });
  await call("create_asset", { name: "Car", asset_type: "vehicle", value_cents: 1_800_000 });
  await call("complete_onboarding");
});
afterAll(async () => app?.stop());

describe("What you own", () => {
  test("the sum and the rows are get_assets", async () => {
    await screen.open("/wealth/assets", { theme: "light" });
    const list = await assets();
    await screen.waitForText(money(list.reduce((sum, a) => sum + a.value_cents, 0)));
    for (const asset of list) expect(await row(asset.name)).toContain(money(asset.value_cents));
    await screen.shot("assets-light");
  });

  test("an asset added, then revalued in place", async () => {
    await screen.click("Add an asset");
    await (await screen.dialogField("Name")).sendKeys("Cottage");
    await (await screen.dialogField("What it's worth")).sendKeys("200000");
    await screen.click("Save Asset");
    await waitFor("the cottage in the core", async () => (await assets()).some((a) => a.name === "Cottage" && a.value_cents === 20_000_000));
    await waitFor("the cottage's row", async () => (await row("Cottage"))?.includes(money(20_000_000)) ?? false);

    await screen.click("Edit the value of Cottage");
    const field = await screen.control("Edit the value of Cottage");
    await screen.fill(field, "215000");
    await field.sendKeys(Key.ENTER);
    await waitFor("the new value in the core", async () => (await assets()).find((a) => a.name === "Cottage")?.value_cents === 21_500_000);
    const list = await assets();
    const realEstate = list.filter((a) => a.asset_type === "real_estate").reduce((sum, a) => sum + a.value_cents, 0);
    await waitFor("the real-estate subtotal", async () => (await row("Real estate"))?.includes(money(realEstate)) ?? false);
    await screen.waitForText(money(list.reduce((sum, a) => sum + a.value_cents, 0)));
  });

  test("dark", async () => {
    await screen.open("/wealth/assets", { theme: "dark" });
    await screen.waitForText("What these are worth");
    await screen.shot("assets-dark");
  });
});
