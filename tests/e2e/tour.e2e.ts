// A screenshot tour of every screen for a person to look at: every route and
// its main states (loaded, empty, a panel open, an error toast over a panel,
// an import review, a chat with a card, the quick chat, the settings
// sections, the garage with a vehicle, amounts hidden), in English and
// French, light and dark, at the window's minimum size and at its default
// size. Run by hand: LODRA_TOUR=<folder> keeps the PNGs there; unset, the
// file is skipped.
import fs from "node:fs";
import path from "node:path";
import { Key } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { FakeBedrock } from "./support/fake_bedrock";
import { LodraSession, Profile, repoRoot, waitFor } from "./support/lodra";
import { Screen } from "./support/screens";
import { dayOfMonth } from "./support/seed";

const tourDir = process.env.LODRA_TOUR;
const languages = ["en", "fr"] as const;
const themes = ["light", "dark"] as const;
const sizes = [
  { name: "min", width: 1024, height: 680 },
  { name: "default", width: 1280, height: 800 },
] as const;
type Language = (typeof languages)[number];

const tables: Record<Language, Record<string, string>> = {
  en: JSON.parse(fs.readFileSync(path.join(repoRoot, "web/src/i18n/en.json"), "utf8")),
  fr: JSON.parse(fs.readFileSync(path.join(repoRoot, "web/src/i18n/fr.json"), "utf8")),
};
const text = (language: Language, key: string) => tables[language][key] ?? tables.en[key];

/** Every route with data on it, by the name its screenshot gets. */
const routes: Array<[string, string]> = [
  ["today", "/"],
  ["budget", "/spending/budget"],
  ["transactions", "/spending/transactions"],
  ["income", "/spending/income"],
  ["recurring", "/spending/recurring"],
  ["accounts", "/wealth/accounts"],
  ["projects", "/wealth/projects"],
  ["assets", "/wealth/assets"],
  ["net-worth", "/wealth/net-worth"],
  ["money", "/wealth/where-to-put-your-money"],
  ["trends", "/insights/trends"],
  ["year-summary", "/insights/year-summary"],
  ["projection", "/insights/projection"],
  ["retirement", "/insights/retirement"],
  ["import", "/import"],
  ["car", "/car"],
  ["garage", "/car/garage"],
  ["agents", "/ai"],
  ["settings-general", "/settings/ai-provider?section=general"],
  ["settings-reading", "/settings/ai-provider?section=reading"],
  ["settings-data", "/settings/ai-provider?section=data"],
  ["settings-about", "/settings/ai-provider?section=about"],
  ["picker", "/picker?from=switch"],
];
const emptyRoutes = ["today", "budget", "transactions", "income", "recurring", "accounts", "projects", "assets", "net-worth", "money", "trends", "projection", "car", "garage"];

const statement = (transactions: unknown[], unreadable: string[] = []) => "```json\n" + JSON.stringify({ transactions, unreadable }) + "\n```";
const expenseCard =
  "```action\n" +
  JSON.stringify({
    action: true,
    action_type: "create_expense",
    display: { label: "Add Costco", details: [{ field: "Merchant", value: "Costco Wholesale Saint-Jérôme" }] },
    params: { merchant: "Costco Wholesale Saint-Jérôme", amount_cents: 1234567, category_name: "Groceries and household", date: dayOfMonth(2) },
  }) +
  "\n```";

async function resize(app: LodraSession, width: number, height: number): Promise<void> {
  await app.driver.manage().window().setRect({ width, height });
  await waitFor(`the window at ${width} x ${height}`, async () => {
    const answer = await app.invoke("plugin:window|inner_size");
    const size = answer.ok ? (answer.value as { width: number; height: number }) : null;
    return size?.width === width && size?.height === height;
  });
}

/** Opens a path with a reload in the given language and theme. */
async function open(page: Screen, to: string, language: Language, theme: string, extra: Record<string, string> = {}): Promise<void> {
  await page.app.driver.executeScript(
    `const [target, storage] = arguments;
     for (const [key, value] of Object.entries(storage)) localStorage.setItem(key, value);
     window.__leftBehind = true;
     window.location.assign(target);`,
    to,
    { "lodra:language": language, theme, "values-hidden": "false", ...extra },
  );
  await waitFor(`the page at ${to}`, () => page.app.driver.executeScript<boolean>("return window.__leftBehind === undefined;"));
  await page.app.waitForBridge();
}

async function shot(page: Screen, name: string): Promise<void> {
  await page.app.settle();
  await page.app.driver.executeAsyncScript("const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 250)));");
  fs.writeFileSync(path.join(tourDir!, `${name}.png`), Buffer.from(await page.app.driver.takeScreenshot(), "base64"));
}

/** Every combination of size, language and theme, with its file-name prefix. */
function* looks() {
  for (const size of sizes) for (const language of languages) for (const theme of themes) yield { size, language, theme, prefix: `${size.name}-${language}-${theme}` };
}

/** A program on a seeded profile: data on every screen, a chat turn with a card, and a statement read into a review kept as a draft. */
async function seededSession(fake: FakeBedrock): Promise<{ app: LodraSession; page: Screen; conversation: number }> {
  const profile = new Profile();
  profile.env.LODRA_E2E_BEDROCK_URL = await fake.start();
  const app = await LodraSession.start(profile);
  const page = new Screen(app);
  await page.call("mark_picker_passed");
  await page.call("save_aws_credentials", { access_key: "AKIDTOUR", secret_key: "tour/secret", region: "ca-central-1" });
  const group = (name: string) => page.call<{ id: number }>("create_budget_group", { name }).then((g) => g.id);
  const category = (group_id: number, name: string, target_cents: number) =>
    page.call<{ id: number }>("create_budget_category", { group_id, name, target_cents }).then((c) => c.id);
  const home = await group("Home and everyday essentials");
  const fun = await group("Fun");
  const groceries = await category(home, "Groceries and household", 85000);
  const rent = await category(home, "Rent", 1_650_00);
  const movies = await category(fun, "Movies and streaming subscriptions", 5000);
  const account = (name: string, institution: string, account_type: string) =>
    page.call<{ id: number }>("create_account", { name, institution, account_type, currency: "CAD" }).then((a) => a.id);
  const chequing = await account("Everyday chequing account", "Desjardins", "chequing");
  const savings = await account("High-interest savings", "Tangerine", "savings");
  await account("Visa Infinite", "RBC", "credit_card");
  await page.call("update_account_balance", { id: chequing, balance_cents: 1_234_567_89 });
  await page.call("update_account_balance", { id: savings, balance_cents: 2_500_000 });
  await page.call("create_expense", { merchant: "Metro Plus Saint-Jean-sur-Richelieu", amount_cents: 92345, budget_category_id: groceries, date: dayOfMonth(1), account_id: chequing });
  await page.call("create_expense", { merchant: "Landlord", amount_cents: 1_650_00, budget_category_id: rent, date: dayOfMonth(1), account_id: null });
  await page.call("create_expense", { merchant: "Cinéma Beaubien", amount_cents: 2400, budget_category_id: movies, date: dayOfMonth(2), account_id: null });
  await page.call("create_recurring_template", { merchant: "Streaming bundle", amount_cents: 2299, budget_category_id: movies, day_of_month: 1 });
  const employer = await page.call<{ id: number }>("create_income_source", { name: "Employer with a long name Inc.", income_type: "employment" });
  await page.call("create_income_entry", { source_id: employer.id, amount_cents: 612_345, date: dayOfMonth(1), account_id: null });
  await page.call("create_asset", { name: "House", asset_type: "real_estate", value_cents: 45_000_000 });
  await page.call("create_asset", { name: "Car", asset_type: "vehicle", value_cents: 1_800_000 });
  const trip = await page.call<{ id: number }>("create_project", { name: "Family trip to Japan", target_cents: 1_200_000, target_date: null, priority: null, icon: null, color: null });
  await page.call("create_project", { name: "New roof", target_cents: 900_000, target_date: null, priority: null, icon: null, color: null });
  await page.call("create_project_contribution", { project_id: trip.id, account_id: savings, amount_cents: 400_000, date: dayOfMonth(1) });
  await page.call("create_vehicle", { odometer_km: 142_000, make: "Honda", model: "Civic", year: 2019, use_default_template: true, custom_tasks: null });
  await page.call("complete_onboarding");

  // A chat turn with a card.
  fake.replies.push(["Here is the card:\n", expenseCard]);
  await open(page, "/ai/budget-helper", "en", "light");
  const box = await waitFor("the composer", async () => (await app.driver.findElements({ css: "textarea" }))[0]);
  await box.sendKeys("Add my Costco run", Key.ENTER);
  await page.waitForText("Lodra won't add anything until you say so.");
  const conversation = (await page.call<Array<{ id: number }>>("list_conversations", { agent_id: "budget-helper" }))[0].id;

  // A statement read once; its review stays as a draft to resume.
  fake.answers.push(
    statement(
      [
        { merchant: "Metro Plus Saint-Jean-sur-Richelieu", amount_cents: 92345, date: dayOfMonth(1), suggested_category_id: groceries, confidence: 0.95 },
        { merchant: "Boulangerie Première Moisson", amount_cents: 800, date: dayOfMonth(2), suggested_category_id: groceries, confidence: 0.9 },
        { merchant: "Uber", amount_cents: 900, date: dayOfMonth(3), suggested_category_id: null, confidence: 0.4 },
        { merchant: "UBER ", amount_cents: 1100, date: dayOfMonth(4), suggested_category_id: null, confidence: 0.3 },
        { merchant: "Pet Palace", amount_cents: 2500, date: dayOfMonth(5), suggested_category_id: null, confidence: 0, propose_category: { name: "Pets", group_name: "Animals" } },
      ],
      ["AMZN MKTP 12.00"],
    ),
  );
  await open(page, "/import", "en", "light");
  await page.waitForText(text("en", "import.dropHere"));
  await app.driver.executeScript(`
    const data = new DataTransfer();
    data.items.add(new File([Uint8Array.from([137, 80, 78, 71, 13, 10, 26, 10, 1, 2, 3, 4])], "shot.png", { type: "image/png" }));
    document.body.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));`);
  await page.waitForText("5 transactions found");
  return { app, page, conversation };
}

// One program per look: a long run of reloads in one program can stop it
// inside the web engine, so no program serves more than one look.
describe.skipIf(!tourDir).concurrent("a look at every screen", () => {
  beforeAll(() => void fs.mkdirSync(tourDir!, { recursive: true }));

  for (const { size, language, theme, prefix } of looks()) {
    test(`${prefix}: every route and its states`, async () => {
      const fake = new FakeBedrock();
      const { app, page, conversation } = await seededSession(fake);
      try {
        await resize(app, size.width, size.height);
        for (const [name, to] of routes) {
          await open(page, to, language, theme);
          await shot(page, `${prefix}-${name}`);
        }

        await open(page, `/ai/budget-helper?conversation=${conversation}`, language, theme);
        await page.waitForText("Costco");
        await shot(page, `${prefix}-chat-card`);

        await open(page, "/import", language, theme);
        await page.click(text(language, "import.draftResume"));
        await page.waitForText("Uber");
        await shot(page, `${prefix}-import-review`);
        await app.driver.executeScript("window.scrollTo(0, document.body.scrollHeight); document.querySelector('main')?.scrollTo(0, 1e6);");
        await shot(page, `${prefix}-import-review-end`);

        await open(page, "/", language, theme);
        await (await page.control(text(language, "topbar.searchAriaLabel"))).click();
        await shot(page, `${prefix}-quick-chat`);

        // Focus rings: the skip link, then a few controls further on.
        await open(page, "/spending/budget", language, theme);
        await app.driver.actions().sendKeys(Key.TAB).perform();
        await shot(page, `${prefix}-focus-skip-link`);
        for (let i = 0; i < 14; i++) await app.driver.actions().sendKeys(Key.TAB).perform();
        await shot(page, `${prefix}-focus-further`);

        await open(page, "/spending/transactions", language, theme);
        await page.click(text(language, "budget.addExpense"));
        await shot(page, `${prefix}-panel`);
        // An error toast while the panel is open (the page's own answer to a failed cloud link).
        await app.driver.executeScript('window.__LODRA_IPC__.__deliver([[0, "auth:cloud-link-failed", ""]]);');
        await waitFor("the toast", async () => (await app.driver.findElements({ css: "[data-sonner-toast]" })).length > 0);
        await shot(page, `${prefix}-panel-toast`);

        for (const name of ["today", "net-worth", "transactions"]) {
          await open(page, routes.find(([route]) => route === name)![1], language, theme, { "values-hidden": "true" });
          await shot(page, `${prefix}-${name}-hidden`);
        }
      } finally {
        await app.stop();
        await fake.close();
      }

      const empty = await LodraSession.start();
      try {
        const emptyPage = new Screen(empty);
        await emptyPage.call("mark_picker_passed");
        await emptyPage.call("complete_onboarding");
        await resize(empty, size.width, size.height);
        for (const name of emptyRoutes) {
          await open(emptyPage, routes.find(([route]) => route === name)![1], language, theme);
          await shot(emptyPage, `${prefix}-${name}-empty`);
        }
      } finally {
        await empty.stop();
      }
    }, 600_000);
  }
});

// What the tour found wrong and was mended by layout, checked on every run
// at the window's minimum size.
describe("the frame at the smallest window", () => {
  const fake = new FakeBedrock();
  let app: LodraSession;
  let page: Screen;

  beforeAll(async () => {
    ({ app, page } = await seededSession(fake));
    await resize(app, 1024, 680);
  });
  afterAll(async () => {
    await app?.stop();
    await fake.close();
  });

  /** An error toast, the page's own answer to a failed cloud link, once it has slid into place. */
  async function showToast(): Promise<void> {
    await app.driver.executeScript('window.__LODRA_IPC__.__deliver([[0, "auth:cloud-link-failed", ""]]);');
    await waitFor("the toast", async () => (await app.driver.findElements({ css: "[data-sonner-toast][data-mounted=true]" })).length > 0);
    await app.settle();
  }

  test("the wordmark reads as one word: the glyph's letter and the rest with no gap between them", async () => {
    for (const language of languages) {
      await open(page, "/", language, "light");
      const mark = await waitFor("the wordmark", () =>
        app.driver.executeScript<{ text: string; gap: number } | null>(`
          const button = document.querySelector("[data-wordmark]");
          if (!button) return null;
          const [glyph, rest] = button.children;
          return { text: button.textContent, gap: rest.getBoundingClientRect().left - glyph.getBoundingClientRect().right };`),
      );
      expect(mark.text).toBe("Lodra");
      expect(mark.gap).toBeGreaterThanOrEqual(0);
      expect(mark.gap).toBeLessThanOrEqual(2);
    }
  });

  test("a toast shown over an open side panel leaves the panel's buttons uncovered", async () => {
    await open(page, "/spending/transactions", "fr", "light");
    await page.click(text("fr", "budget.addExpense"));
    await page.field(text("fr", "expenses.merchant"));
    await showToast();
    const boxes = await waitFor("the toast beside the panel", () =>
      app.driver.executeScript<{ toast: DOMRect; panel: DOMRect; buttons: DOMRect[] } | null>(`
        const toast = document.querySelector("[data-sonner-toast]");
        const panel = document.querySelector("[role=dialog]");
        if (!toast || !panel) return null;
        const box = (element) => element.getBoundingClientRect().toJSON();
        return { toast: box(toast), panel: box(panel), buttons: [...panel.querySelectorAll("button")].map(box) };`),
    );
    const overlaps = (a: DOMRect, b: DOMRect) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
    expect(boxes.buttons.length).toBeGreaterThan(1);
    expect(boxes.buttons.filter((button) => overlaps(boxes.toast, button))).toEqual([]);
    expect(boxes.toast.right).toBeLessThanOrEqual(boxes.panel.left);
  });

  test("scrolled to its end, a long page's last buttons are clear of a toast; a page that fits has no scrollbar", async () => {
    await open(page, "/import", "fr", "light");
    await page.click(text("fr", "import.draftResume"));
    await page.waitForText("Uber");
    await app.settle();
    await app.driver.executeScript('document.getElementById("main-content").scrollTo(0, 1e6);');
    await showToast();
    const boxes = await waitFor("the toast over the review", () =>
      app.driver.executeScript<{ toast: DOMRect; buttons: Array<DOMRect & { name: string }> } | null>(`
        const toast = document.querySelector("[data-sonner-toast]");
        if (!toast) return null;
        return {
          toast: toast.getBoundingClientRect().toJSON(),
          buttons: [...document.getElementById("main-content").querySelectorAll("button")].map((button) => ({ ...button.getBoundingClientRect().toJSON(), name: button.textContent })),
        };`),
    );
    const overlaps = (a: DOMRect, b: DOMRect) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
    expect(boxes.buttons.filter((button) => overlaps(boxes.toast, button)).map((button) => button.name)).toEqual([]);

    await open(page, "/wealth/net-worth", "fr", "light");
    await page.waitForText(text("fr", "netWorth.breakdown"));
    await app.settle();
    const spare = await app.driver.executeScript<number>('const main = document.getElementById("main-content"); return main.clientHeight - main.scrollHeight;');
    expect(spare).toBeGreaterThanOrEqual(0);
  });

  test("the import review in French: the date is as wide as it needs, and the category names fit their boxes", async () => {
    await open(page, "/import", "fr", "light");
    await page.click(text("fr", "import.draftResume"));
    await page.waitForText("Uber");
    await app.settle();
    // A select draws its arrow inside its right padding: the name needs the room left of it.
    const rows = await app.driver.executeScript<Array<{ date: number; category: string; room: number; needs: number }>>(`
      const context = document.createElement("canvas").getContext("2d");
      return [...document.querySelectorAll("[data-row-index]")].map((row) => {
        const select = row.querySelector("select");
        const style = getComputedStyle(select);
        const chosen = select.selectedOptions[0]?.textContent ?? "";
        context.font = style.font;
        return {
          date: row.querySelector("input[aria-label=Date]").getBoundingClientRect().width,
          category: chosen,
          room: select.clientWidth - parseFloat(style.paddingLeft) - 2 * parseFloat(style.paddingRight),
          needs: context.measureText(chosen).width,
        };
      });`);
    expect(rows.length).toBeGreaterThan(2);
    expect(rows.filter((row) => row.date > 128)).toEqual([]);
    expect(rows.filter((row) => row.needs > row.room)).toEqual([]);
  });

  test("a seeded profile's screens fit the window's width in French: no sideways scrolling", async () => {
    const wider: string[] = [];
    for (const [name, to] of routes) {
      await open(page, to, "fr", "light");
      await app.settle();
      const overflow = await app.driver.executeScript<number>(`
        const main = document.getElementById("main-content") ?? document.documentElement;
        return Math.max(main.scrollWidth - main.clientWidth, document.documentElement.scrollWidth - document.documentElement.clientWidth);`);
      if (overflow > 0) wider.push(`${name} (${overflow}px)`);
    }
    expect(wider).toEqual([]);
  });
});
