// The settings screen on the real program: General's theme, language and
// masking are the shell's own; About shows the program's version; reading
// statements saves an OpenAI key through the real keyring against a loopback
// stand-in for the provider, tests it, refuses a wrong key and removes it;
// your data adds the starter budget, saves a copy and restores it, saves the
// budget as a template and opens it again (the files chosen through the real
// GTK dialogs), refuses a file that is not a backup (the banner brought into
// view), and deleting everything after the typed word empties the profile and
// starts the program again; the test then opens the same profile in a new
// session and finds it empty.
// Screenshots light, dark and French are kept for a person to look at.
import fs from "node:fs";
import http from "node:http";
import type { AddressInfo } from "node:net";
import path from "node:path";
import { afterAll, afterEach, beforeAll, describe, expect, test } from "vitest";
import { programPid, throughFileDialog } from "./support/file_dialog";
import { LodraSession, Profile, waitFor } from "./support/lodra";
import { Screen } from "./support/screens";
import { passPicker } from "./support/seed";

const goodKey = "sk-e2e-settings-5b6c7d8e9f0a1b2c";

const profile = new Profile();
let app: LodraSession;
let page: Screen;
let server: http.Server;

interface AiConfig {
  provider: string | null;
  configured: boolean;
  region: string;
}

const today = () => new Date().toISOString().slice(0, 10);

/** The budget's groups, categories and this month's summary, as the core replies. */
async function figures(): Promise<unknown> {
  const now = new Date();
  return {
    groups: await page.call("get_budget_groups"),
    categories: await page.call("get_all_budget_categories"),
    summary: await page.call("get_budget_summary", { year: now.getFullYear(), month: now.getMonth() + 1 }),
    expenses: await page.call("get_expenses", { year: now.getFullYear(), month: now.getMonth() + 1 }),
  };
}

const aiConfig = () => page.call<AiConfig>("get_ai_config");
const stored = (key: string) => app.driver.executeScript<string | null>("return localStorage.getItem(arguments[0]);", key);
const isDark = () => app.driver.executeScript<boolean>("return document.documentElement.classList.contains('dark');");

/** Chooses the radio button (theme, language, provider) whose label starts with `text`. */
async function choose(text: string): Promise<void> {
  await waitFor(`the choice "${text}"`, () =>
    app.driver.executeScript<boolean>(
      `const label = [...document.querySelectorAll("main label")].find((l) => l.querySelector("input[type=radio]") && l.textContent.trim().startsWith(arguments[0]));
       label?.click();
       return Boolean(label?.querySelector("input").checked);`,
      text,
    ),
  );
}

beforeAll(async () => {
  // Answers the OpenAI key check: the model list, for the one key it knows.
  server = http.createServer((request, response) => {
    const known = request.url === "/v1/models" && request.headers.authorization === `Bearer ${goodKey}`;
    response.writeHead(known ? 200 : 401, { "Content-Type": "application/json" });
    response.end(known ? '{"object":"list","data":[]}' : '{"error":{"message":"Incorrect API key provided"}}');
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  profile.env.LODRA_E2E_OPENAI_URL = `http://127.0.0.1:${(server.address() as AddressInfo).port}/v1`;
  app = await LodraSession.start(profile);
  page = new Screen(app);
  await passPicker(page);
  await page.call("complete_onboarding");
  await page.go("/settings/ai-provider");
});
afterEach(async (context) => {
  if (context.task.result?.state === "fail") await page.shot(`settings-failed-${context.task.name.slice(0, 40).replace(/\W+/g, "-")}`);
});
afterAll(async () => {
  await app?.stop();
  await new Promise((resolve) => server?.close(resolve));
});

describe("settings", () => {
  test("General sets the shell's theme, language and masking", async () => {
    await page.waitForText("Hide amounts when Lodra opens");
    await choose("Light");
    expect(await isDark()).toBe(false);
    await page.shot("settings-general-light");

    await choose("Dark");
    await waitFor("the dark theme", isDark);
    expect(await stored("theme")).toBe("dark");
    await page.shot("settings-general-dark");

    await page.click("Hide amounts when Lodra opens");
    await waitFor("amounts hidden", async () => (await stored("values-hidden")) === "true");
    await waitFor("the switch on", async () => (await (await page.control("Hide amounts when Lodra opens")).getAttribute("aria-checked")) === "true");
    await page.click("Hide amounts when Lodra opens");
    await waitFor("amounts shown", async () => (await stored("values-hidden")) === "false");

    await choose("Français");
    await page.waitForText("Masquer les montants à l'ouverture de Lodra");
    expect(await stored("lodra:language")).toBe("fr");
    await page.shot("settings-general-dark-fr");
    await choose("English");
    await page.waitForText("Hide amounts when Lodra opens");
    await choose("Light");
    await waitFor("the light theme", async () => !(await isDark()));
  });

  test("About shows the program's own version", async () => {
    await page.click("About");
    await page.waitForText("Lodra adds no encryption of its own.");
    const shown = await app.driver.executeScript<string>(
      `const region = [...document.querySelectorAll("main section[aria-labelledby]")].find((s) =>
         document.getElementById(s.getAttribute("aria-labelledby"))?.textContent === "Version");
       return region?.innerText ?? "";`,
    );
    const answer = await app.invoke("plugin:app|version");
    expect(answer.ok).toBe(true);
    expect(shown).toContain(String((answer as { value: string }).value));
    expect(shown).toContain("Pre-alpha");
    await page.shot("settings-about-light");
  });

  test("a key is saved through the keyring, tested, refused when wrong, and removed", async () => {
    await page.click("Reading statements");
    await page.waitForText("Enter your credentials");
    expect(await aiConfig()).toMatchObject({ configured: false });
    await page.shot("settings-reading-light");

    await choose("OpenAI");
    await page.type("API Key", "sk-e2e-wrong-000000000000\n");
    await page.waitForText("Credentials are invalid. Please check and try again.");
    expect(await aiConfig()).toMatchObject({ configured: false });

    await page.type("API Key", `${goodKey}\n`);
    await page.waitForText("Credentials saved and verified.");
    expect(await aiConfig()).toMatchObject({ provider: "openai", configured: true });
    await page.waitForText("Replace the saved credentials");
    expect(await (await page.field("API Key")).getAttribute("value")).toBe("");

    await page.click("Test again");
    await page.waitForText("Connection successful (OpenAI).");
    await page.waitForText("Working");
    await page.theme("dark");
    await page.shot("settings-reading-dark");

    await page.click("Remove the saved key");
    await page.waitForText("Reading statements stops working until you add one again.");
    await page.click("Remove the saved key", "[role=alertdialog]");
    await page.waitForText("Credentials cleared.");
    expect(await aiConfig()).toMatchObject({ configured: false });
    await page.waitForNoText("Test again");
    await page.theme("light");
  });

  test("the starter budget is added as the core replies", async () => {
    await page.click("Your data");
    await page.waitForText("Canadian starter budget");
    await page.shot("settings-data-light");
    const groupsBefore = (await page.call<unknown[]>("get_budget_groups")).length;
    const categoriesBefore = (await page.call<unknown[]>("get_all_budget_categories")).length;

    await page.click("Add to my budget");
    const groups = await waitFor("the starter groups", async () => {
      const found = await page.call<unknown[]>("get_budget_groups");
      return found.length > groupsBefore ? found : null;
    });
    const categories = await page.call<unknown[]>("get_all_budget_categories");
    await page.waitForText(
      `Added ${groups.length - groupsBefore} groups and ${categories.length - categoriesBefore} categories to your budget.`,
    );
  });

  test("a copy saved through the dialog is restored through the dialog: the figures are back as they were", async () => {
    const backup = path.join(profile.root, "copy.db");
    const [group] = await page.call<Array<{ id: number }>>("get_budget_groups");
    const [category] = await page.call<Array<{ id: number }>>("get_budget_categories", { group_id: group.id });
    await page.call("create_expense", { merchant: "Before the copy", amount_cents: 4321, budget_category_id: category.id, date: today(), account_id: null });
    const saved = await figures();

    await page.noToasts();
    await throughFileDialog(app, () => page.click("Save a copy…"), { path: backup });
    await page.waitForText(`Backup saved to ${backup}`);
    expect(fs.statSync(backup).size).toBeGreaterThan(0);

    await page.call("create_budget_group", { name: "After the copy" });
    await page.call("create_expense", { merchant: "After the copy", amount_cents: 999, budget_category_id: category.id, date: today(), account_id: null });
    expect(await figures()).not.toEqual(saved);

    await page.noToasts();
    await throughFileDialog(app, () => page.click("Choose a file…"), { path: backup });
    await page.waitForText("Database restored");
    expect(await figures()).toEqual(saved);
  });

  test("the budget saved as a template through the dialog and opened through the dialog", async () => {
    const template = path.join(profile.root, "my-budget.json");
    await page.noToasts();
    await throughFileDialog(app, () => page.click("Save as template"), { path: template });
    await page.waitForText(`Template saved to ${template}`);
    const groups = await page.call<Array<{ id: number; name: string }>>("get_budget_groups");
    const written = JSON.parse(fs.readFileSync(template, "utf8")) as { groups: Array<{ name: string }> };
    expect(written.groups.map((group) => group.name).sort()).toEqual(groups.map((group) => group.name).sort());

    // A group taken out of the budget comes back from the file with its categories (a template holds names,
    // not targets); the others are skipped.
    const removed = groups.at(-1)!;
    const categoryNames = async (groupId: number) =>
      (await page.call<Array<{ name: string }>>("get_budget_categories", { group_id: groupId })).map(({ name }) => name).sort();
    const removedCategories = await categoryNames(removed.id);
    for (const category of await page.call<Array<{ id: number }>>("get_budget_categories", { group_id: removed.id }))
      await page.call("delete_budget_category", { id: category.id });
    await page.call("delete_budget_group", { id: removed.id });

    await page.noToasts();
    await throughFileDialog(app, () => page.click("Open a template"), { path: template });
    await page.waitForText(
      `Template applied — added 1 group and ${removedCategories.length} ${removedCategories.length === 1 ? "category" : "categories"}. Skipped groups you already have:`,
    );
    const back = (await page.call<Array<{ id: number; name: string }>>("get_budget_groups")).find((group) => group.name === removed.name);
    expect(back).toBeDefined();
    expect(await categoryNames(back!.id)).toEqual(removedCategories);

    // Opened again, every group is already there: nothing is added twice.
    await page.noToasts();
    await throughFileDialog(app, () => page.click("Open a template"), { path: template });
    await page.waitForText("Nothing added — you already have every group in this template:");
    expect((await page.call<unknown[]>("get_budget_groups")).length).toBe(groups.length);
  });

  test("a file that is not a backup is refused in the banner and changes nothing", async () => {
    const notBackup = path.join(profile.root, "notes.db");
    fs.writeFileSync(notBackup, "these are notes, not a database\n");
    const before = await figures();
    await page.noToasts();
    await throughFileDialog(app, () => page.click("Choose a file…"), { path: notBackup });
    await page.waitForText("That file is not a Lodra backup.");
    expect(await figures()).toEqual(before);
    // The banner stands above the groups, the button further down: the banner comes into view and takes the focus.
    await waitFor("the banner in view and focused", () =>
      app.driver.executeScript<boolean>(
        `const banner = document.querySelector("main [role=alert]");
         const box = banner?.getBoundingClientRect();
         return Boolean(box) && document.activeElement === banner && box.top >= 0 && box.bottom <= window.innerHeight;`,
      ),
    );
    await page.shot("settings-data-not-a-backup-light");
  });

  test("everything is deleted after the typed word; the program restarts and the same profile opens empty", async () => {
    await page.theme("dark");
    await page.click(/^Delete everything/);
    await page.waitForText("App preferences");
    await page.shot("settings-data-dark");

    await page.click("Delete all data");
    const field = await page.field("Type DELETE to confirm");
    await page.type("Type DELETE to confirm", "delete");
    expect(await (await page.control("Cancel", "[role=dialog]")).isEnabled()).toBe(true);
    const confirm = await app.driver.executeScript<boolean>(
      `return [...document.querySelectorAll("[role=dialog] button")].find((b) => b.textContent.trim() === "Delete all data").disabled;`,
    );
    expect(confirm).toBe(true);
    expect(await field.isDisplayed()).toBe(true);
    await page.type("Type DELETE to confirm", "DELETE");
    await page.shot("settings-delete-dialog-dark");
    const datasetId = await page.call<string>("get_active_dataset_id");
    // The process is replaced while the automation client waits for the answer.
    await page.click("Delete all data", "[role=dialog]").catch(() => undefined);
    await waitFor("the wipe and the second start-up", () => {
      const messages = app.profile.logMessages();
      const wiped = messages.find((message) => message.startsWith("Danger Zone wipe complete:"));
      return Boolean(wiped) && !wiped!.startsWith("Danger Zone wipe complete: 0 ") &&
        messages.filter((message) => message === "Lodra started, database initialized").length === 2;
    });

    // A new session on the same folders: the person opens the same profile again.
    const restarted = programPid(app);
    await app.stop({ keepProfile: true });
    await waitFor("the restarted program ended", () => !fs.existsSync(`/proc/${restarted}`));
    app = await LodraSession.start(profile);
    page = new Screen(app);
    await page.call("select_dataset", { dataset_id: datasetId });
    expect(await page.call<unknown[]>("get_budget_groups")).toEqual([]);
    expect(await page.call<unknown[]>("get_expenses", { year: new Date().getFullYear(), month: new Date().getMonth() + 1 })).toEqual([]);
  });
});
