// The profile picker on the real program: its real core and files, driven by
// WebKitWebDriver. First start shows the picker; a local profile is created,
// renamed (80 characters by code points accepted, 81 refused), opened, and
// deleted with the typed confirmation. Screenshots are kept for a person to
// look at. How soon the picker paints is a benchmark's (bench.e2e.ts).
import fs from "node:fs";
import path from "node:path";
import { By, Key, type WebElement } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { LodraSession, waitFor } from "./support/lodra";

let app: LodraSession;

beforeAll(async () => {
  app = await LodraSession.start();
});
afterAll(async () => app?.stop());

/** The visible button, link or menu item whose name (aria-label, else its text) is exactly `name`. */
async function button(name: string): Promise<WebElement> {
  return waitFor(`the button "${name}"`, () =>
    app.driver.executeScript<WebElement | null>(
      `const name = arguments[0];
       return [...document.querySelectorAll("button, a, [role=menuitem]")].find((element) => {
         const label = (element.getAttribute("aria-label") || element.textContent || "").trim();
         return label === name && element.getClientRects().length > 0;
       }) ?? null;`,
      name,
    ),
  );
}

async function textOnPage(text: string, timeoutMs?: number): Promise<void> {
  await waitFor(`"${text}" on the page`, async () => (await app.driver.findElement(By.css("body")).getText()).includes(text), timeoutMs);
}

/**
 * A screenshot once the page has painted its latest state: the web view's
 * snapshot can lag a frame or two behind the document.
 */
async function shot(name: string): Promise<void> {
  await app.driver.executeAsyncScript(
    "const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 250)));",
  );
  await app.screenshot(name);
}

async function path_(): Promise<string> {
  return new URL(await app.driver.getCurrentUrl()).pathname;
}

function registry(): Array<{ id: string; label: string; kind: string; is_default: boolean }> {
  return JSON.parse(fs.readFileSync(path.join(app.profile.appDataDir, "datasets.json"), "utf8"));
}

/** Types into the focused-by-selector field, replacing what is there. */
async function replaceText(field: WebElement, text: string): Promise<void> {
  await app.driver.executeScript(
    `const [field, value] = arguments;
     const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
     setter.call(field, value);
     field.dispatchEvent(new Event("input", { bubbles: true }));`,
    field,
    text,
  );
}

describe("profile picker", () => {
  test("first start shows the picker", async () => {
    await waitFor("the picker", async () => (await path_()) === "/picker");
    await textOnPage("Welcome to");
    await textOnPage("Log in with Lodra Cloud");
    await shot("picker-first-start");
  });

  test("a new local profile is created and listed", async () => {
    await (await button("Working locally")).click();
    await textOnPage("Choose a profile to open.");
    const before = registry().length;
    await (await button("New local profile")).click();
    await waitFor("the new profile in the registry", () => registry().length === before + 1);
    const created = registry().find((entry) => !entry.is_default)!;
    expect(created.kind).toBe("local");
    await button(created.label);
    await shot("picker-local-profiles");
  });

  test("renaming accepts 80 characters by code points and refuses 81", async () => {
    const created = registry().find((entry) => !entry.is_default)!;
    await (await button(`Manage ${created.label}`)).click();
    await (await button("Rename profile")).click();
    const field = await waitFor("the name field", async () => (await app.driver.findElements(By.css("#slide-over-root input")))[0]);

    await replaceText(field, "🚗".repeat(81));
    await (await button("Save")).click();
    await textOnPage("A profile name can be at most 80 characters.");
    expect(registry().find((entry) => entry.id === created.id)!.label).toBe(created.label);
    await shot("picker-rename-refused");

    const accepted = "🚗".repeat(80);
    await replaceText(field, accepted);
    await (await button("Save")).click();
    await waitFor("the new name in the registry", () => registry().find((entry) => entry.id === created.id)!.label === accepted);
    await button(accepted);

    await (await button(`Manage ${accepted}`)).click();
    await (await button("Rename profile")).click();
    const again = await waitFor("the name field", async () => (await app.driver.findElements(By.css("#slide-over-root input")))[0]);
    await replaceText(again, "Holiday money");
    await again.sendKeys(Key.ENTER);
    await waitFor("the plain name", () => registry().find((entry) => entry.id === created.id)!.label === "Holiday money");
    await button("Holiday money");
  });

  test("opening the profile switches to it and leaves the picker", async () => {
    await (await button("Holiday money")).click();
    await waitFor("leaving the picker", async () => (await path_()) !== "/picker");
    // A new profile has no budget yet, so set-up is what Today leads to.
    await waitFor("the set-up route", async () => (await path_()) === "/onboarding");
    await textOnPage("Let's get your money in one place");
    const active = await app.invoke("get_active_dataset_id");
    expect(active).toEqual({ ok: true, value: registry().find((entry) => entry.label === "Holiday money")!.id });
    await shot("shell-after-switch");
  });

  test("the frame works in French and in the dark theme", async () => {
    await (await button("Français")).click();
    await textOnPage("Changer de profil");
    await (await button("Système")).click(); // system → light
    await (await button("Clair")).click(); // light → dark
    expect(await app.driver.executeScript("return document.documentElement.className")).toContain("dark");
    expect(await app.driver.executeScript("return document.documentElement.lang")).toBe("fr");
    await shot("shell-french-dark");
    await (await button("Sombre")).click(); // dark → system
    await (await button("English")).click();
    await textOnPage("Switch profile");
  });

  test("the profile is deleted after typing the confirm word", async () => {
    await (await button("Switch profile")).click();
    await waitFor("the picker", async () => (await path_()) === "/picker");
    const target = registry().find((entry) => entry.label === "Holiday money")!;

    // The open profile cannot be deleted: open the default one first.
    const defaultLabel = registry().find((entry) => entry.is_default)!.label;
    await (await button(defaultLabel)).click();
    await waitFor("leaving the picker", async () => (await path_()) !== "/picker");
    await (await button("Switch profile")).click();
    await waitFor("the picker", async () => (await path_()) === "/picker");

    await (await button("Manage Holiday money")).click();
    await (await button("Delete profile")).click();
    const field = await waitFor("the confirm field", async () => (await app.driver.findElements(By.css("[role=dialog] input")))[0]);
    const confirm = await waitFor("the red button", async () => {
      for (const candidate of await app.driver.findElements(By.css("[role=dialog] button[type=submit]"))) return candidate;
      return undefined;
    });
    await field.sendKeys("delete");
    expect(await confirm.isEnabled()).toBe(false);
    await replaceText(field, "  DELETE ");
    await waitFor("the enabled button", () => confirm.isEnabled());
    await shot("picker-delete-confirm");
    await confirm.click();
    await textOnPage("Holiday money was deleted.");
    await waitFor("the registry without it", () => !registry().some((entry) => entry.id === target.id));
    expect(fs.existsSync(path.join(app.profile.appDataDir, "datasets", target.id))).toBe(false);
    await shot("picker-after-delete");
  });
});
