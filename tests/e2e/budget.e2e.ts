// The budget screen on the real program: every figure of the strip and the
// rows equals the core's reply; groups and categories are added, renamed,
// retargeted in place, reordered from the keyboard and by dragging, archived
// and deleted; recurring expenses are applied and the strip follows.
// Screenshots light, dark and French are kept for a person to look at.
import { Key } from "selenium-webdriver";
import { afterAll, afterEach, beforeAll, describe, expect, test } from "vitest";
import { formatCents } from "../../web/src/money";
import { LodraSession, waitFor } from "./support/lodra";
import { Screen } from "./support/screens";
import { month, passPicker, period, seedBudget, year, type SeededBudget } from "./support/seed";

let app: LodraSession;
let page: Screen;
let seeded: SeededBudget;

interface Summary {
  total_target_cents: number;
  total_spent_cents: number;
  remaining_cents: number;
}
interface Category {
  id: number;
  name: string;
  target_cents: number;
}

const money = (cents: number) => formatCents(cents, "en");
const summary = () => page.call<Summary>("get_budget_summary", { year, month });
const categoriesOf = (group_id: number) => page.call<Category[]>("get_budget_categories", { group_id });
const groupCard = (name: string) => `section[aria-label="${name}"]`;

async function stripShows(expected: Summary): Promise<void> {
  const label = expected.remaining_cents < 0 ? "Over budget" : "Remaining";
  await waitFor(`the strip showing ${JSON.stringify(expected)}`, async () =>
    (await page.figure(label)) === money(Math.abs(expected.remaining_cents)) &&
    (await page.figure("Budget")) === money(expected.total_target_cents) &&
    (await page.figure("Spent")) === money(expected.total_spent_cents),
  );
}

beforeAll(async () => {
  app = await LodraSession.start();
  page = new Screen(app);
  await passPicker(page);
  seeded = await seedBudget(page);
  await page.go(`/spending/budget?period=${period}`);
  await page.waitForText("Groceries");
});
afterEach(async (context) => {
  if (context.task.result?.state === "fail") await page.shot(`budget-failed-${context.task.name.slice(0, 40).replace(/\W+/g, "-")}`);
});
afterAll(async () => app?.stop());

describe("budget", () => {
  test("the strip and the rows show the core's figures; screenshots light, dark and French", async () => {
    const first = await summary();
    await stripShows(first);
    expect(first.total_spent_cents).toBe(210000);
    // Groceries: 600.00 of 500.00, 100.00 over; Rent fully spent; Movies untouched.
    await page.waitForText(`${money(60000)} / ${money(50000)}`);
    await page.waitForText(`Over by ${money(10000)}`);
    await page.waitForText("Fully spent");
    await page.waitForText(`${money(5000)} left`);
    await page.shot("budget-light");
    await page.theme("dark");
    await page.shot("budget-dark");
    await page.click("Français");
    await page.waitForText("Budget dépassé");
    await page.shot("budget-dark-fr");
    await page.theme("light");
    await page.shot("budget-light-fr");
    await page.click("English");
    await page.waitForText("Over budget");
  });

  test("the month navigator moves every figure to the other month", async () => {
    await page.click(`Go to ${new Intl.DateTimeFormat("en", { month: "long", year: "numeric" }).format(new Date(year, month - 2, 1))}`);
    await stripShows({ total_target_cents: 205000, total_spent_cents: 0, remaining_cents: 205000 });
    await app.driver.findElement({ css: "[role=group][aria-label='Month navigation'] button:last-of-type" }).sendKeys(Key.ARROW_RIGHT);
    await waitFor("the month back", async () => (await app.driver.getCurrentUrl()).includes(`period=${period}`));
    await stripShows(await summary());
  });

  test("a group is added from the header's panel, renamed in place, and an empty one deleted", async () => {
    await page.click("Add Group");
    await page.type("Group Name", "Savings");
    await page.click("Save Group");
    await page.waitForText('"Savings" created');
    await page.waitForText("Savings");
    const groups = await page.call<Array<{ id: number; name: string }>>("get_budget_groups");
    const savings = groups.find((group) => group.name === "Savings")!;
    expect(savings).toBeDefined();

    await page.click("Group Name: Fun");
    await page.type("Group Name: Fun", "Leisure\n");
    await waitFor("the rename", async () => (await page.call<Array<{ name: string }>>("get_budget_groups")).some((group) => group.name === "Leisure"));
    await page.waitForText("Change saved");

    await page.click("Delete group Savings");
    await page.waitForText('"Savings" has no categories in it');
    await page.click("Delete", "[role=alertdialog]");
    await waitFor("the deletion", async () => !(await page.call<Array<{ id: number }>>("get_budget_groups")).some((group) => group.id === savings.id));
    await page.waitForText("Group deleted");
  });

  test("a group with categories is refused in its card", async () => {
    await page.click("Delete group Essentials");
    await waitFor("the refusal in the card", async () => {
      const card = await app.driver.findElement({ css: groupCard("Essentials") }).getText();
      return card.includes("categor");
    });
    expect((await page.call<Array<{ id: number }>>("get_budget_groups")).some((group) => group.id === seeded.essentials)).toBe(true);
  });

  test("categories: added, renamed and retargeted in place; blank and zero refused", async () => {
    await page.click("Add Category", groupCard("Leisure"));
    await page.click("Save Category", groupCard("Leisure"));
    await page.waitForText("Name is required");
    await page.waitForText("Target must be greater than $0");
    await page.type("Category Name", "Books");
    await page.type("Monthly Target", "40");
    await page.click("Save Category", groupCard("Leisure"));
    await page.waitForText('"Books" added');
    await waitFor("the new category", async () => (await categoriesOf(seeded.fun)).some((c) => c.name === "Books" && c.target_cents === 4000));

    await page.click("Category Name: Books");
    await page.type("Category Name: Books", "Novels\n");
    await waitFor("the rename", async () => (await categoriesOf(seeded.fun)).some((c) => c.name === "Novels"));

    await page.click(`Monthly Target: Movies`);
    await page.type("Monthly Target: Movies", "0\n");
    await page.click(`Monthly Target: Movies`);
    await page.type("Monthly Target: Movies", "75\n");
    await page.waitForText(`Target is now ${money(7500)}`);
    expect((await categoriesOf(seeded.fun)).find((c) => c.id === seeded.movies)?.target_cents).toBe(7500);
    await stripShows(await summary());
  });

  test("reordering from the keyboard and by dragging the handle", async () => {
    const handle = await page.control("Groceries", groupCard("Essentials"));
    await handle.sendKeys(Key.chord(Key.ALT, Key.ARROW_DOWN));
    await waitFor("the keyboard order", async () => (await categoriesOf(seeded.essentials)).map((c) => c.name).join() === "Rent,Groceries");

    const rentHandle = await page.control("Rent", groupCard("Essentials"));
    const groceriesRow = await app.driver.findElement({ css: `${groupCard("Essentials")} li[data-live]:last-of-type` });
    const rect = await groceriesRow.getRect();
    await app.driver
      .actions()
      .move({ origin: rentHandle })
      .press()
      .move({ x: Math.round(rect.x + 20), y: Math.round(rect.y + rect.height - 2) })
      .release()
      .perform();
    await waitFor("the dragged order", async () => (await categoriesOf(seeded.essentials)).map((c) => c.name).join() === "Groceries,Rent");
  });

  test("recurring expenses are applied and the strip follows; a category a template names cannot be archived", async () => {
    await page.click("Delete Category: Movies");
    await page.click("Archive category", "[role=alertdialog]");
    await waitFor("the core's refusal as a toast", async () => /recurring/i.test(await page.bodyText()));
    expect((await categoriesOf(seeded.fun)).some((c) => c.id === seeded.movies)).toBe(true);

    await page.click("Add transactions");
    await page.click("Apply recurring expenses");
    await page.waitForText("Applied 1 recurring expense(s)");
    const after = await summary();
    expect(after.total_spent_cents).toBe(212000);
    await stripShows(after);
    await page.click("Add transactions");
    await page.click("Apply recurring expenses");
    await page.waitForText("All recurring expenses already applied for this month");
  });

  test("a category without a template is archived and leaves the month", async () => {
    await page.noToasts();
    await page.click("Delete Category: Novels");
    await page.click("Archive category", "[role=alertdialog]");
    await page.waitForText("Category archived");
    await waitFor("the archive", async () => !(await categoriesOf(seeded.fun)).some((c) => c.name === "Novels"));
    await page.waitForNoText("Novels");
    await page.shot("budget-after-edits-light");
  });
});
