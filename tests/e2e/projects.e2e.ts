// Projects on the real program: goals created through the form and through
// the bridge, reordered by keyboard and by dragging, a contribution logged
// and deleted, the suggested split skipped, shown again and confirmed, a
// picture set and removed through the real file dialog (and refused files
// told in their own words), a goal archived, and the pace badges and lines
// of goals with a target date. Every figure checked equals the reply of its
// command read through the bridge; screenshots light, dark and French for a
// person to look at.
import fs from "node:fs";
import path from "node:path";
import { Key, type WebElement } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { weeklyCents } from "../../web/src/screens/wealth/projects/projectRules";
import { throughFileDialog } from "./support/file_dialog";
import { LodraSession, waitFor } from "./support/lodra";
import { money, reply, Screen } from "./support/screens";
import { seedFinishedMonths } from "./support/seed";

let app: LodraSession;
let screen: Screen;
const PATH = "/wealth/projects";

const call = <T = Record<string, unknown>>(command: string, args: Record<string, unknown> = {}) => reply<T>(app, command, args);

interface Project {
  id: number;
  name: string;
  target_cents: number;
}
interface Split {
  suggestions: Array<{ project_id: number; project_name: string; suggested_cents: number }>;
  available_surplus_cents: number;
  settlement: { settled_by: string } | null;
}

/** Three finished months with a surplus and a full cushion, so the split is offered. */
async function seedSurplus(): Promise<number> {
  const seeded = await seedFinishedMonths(app, { account: { name: "Savings", account_type: "savings", balance_cents: 5_000_000 }, payCents: 400000 });
  return seeded.account;
}

const storedOrder = async () => (await call<Project[]>("get_projects")).map((project) => project.name);

let savingsId = 0;

beforeAll(async () => {
  app = await LodraSession.start();
  screen = new Screen(app);
  await app.waitForBridge();
  await call("mark_picker_passed");
  await call("complete_onboarding");
  savingsId = await seedSurplus();
});
afterAll(async () => app?.stop());

describe("Projects", () => {
  test("an empty list, then a goal created through the form", async () => {
    await screen.open(PATH);
    await screen.waitForText("No savings projects yet");
    await screen.click("Add project");
    await screen.fill(await screen.dialogField("Name"), "Car");
    await screen.fill(await screen.dialogField("Target amount"), "5000");
    await screen.click("Save project");
    await screen.waitForText("Changes saved successfully");
    await waitFor("the stored project", async () => (await storedOrder()).includes("Car"));
    await call("create_project", { name: "Trip", target_cents: 200000, target_date: null, priority: null, icon: null, color: null });
    const projects = await call<Project[]>("get_projects");
    await screen.open(PATH);
    for (const project of projects) await screen.waitForText(`${money(0)} / ${money(project.target_cents)}`);
    await screen.waitForText(`${money(200000)} to go`);
  });

  test("reordered by keyboard and by dragging", async () => {
    await screen.open(PATH);
    const before = await storedOrder();
    const [first, second] = before;
    const down = await screen.control(`Move ${first} down`);
    await app.driver.executeScript("arguments[0].focus();", down);
    await app.driver.switchTo().activeElement().sendKeys(Key.ENTER);
    await waitFor("the keyboard order stored", async () => (await storedOrder())[0] === second);
    await waitFor("focus on the other button", async () =>
      app.driver.executeScript<boolean>("return document.activeElement?.getAttribute('aria-label') === arguments[0];", `Move ${first} up`),
    );
    const rows = await app.driver.executeScript<Array<WebElement>>("return [...document.querySelectorAll('li[data-project-id] p.truncate')];");
    await app.driver
      .actions({ async: true })
      .move({ origin: rows[1] })
      .press()
      .move({ origin: rows[0], y: -10 })
      .move({ origin: rows[0], y: -12 })
      .release()
      .perform();
    await waitFor("the dragged order stored", async () => (await storedOrder())[0] === first);
  });

  test("a contribution logged and deleted", async () => {
    await screen.open(PATH);
    const [car] = await call<Project[]>("get_projects");
    await screen.click(`Show details for ${car.name}`);
    await screen.waitForText("Nothing set aside for this goal yet");
    await screen.click("Log a contribution");
    await screen.fill(await screen.dialogField("Money is sitting in"), String(savingsId));
    await screen.fill(await screen.dialogField("Amount"), "123.45");
    await screen.click("Save contribution");
    await waitFor("the stored contribution", async () => (await call<unknown[]>("get_project_contributions", { project_id: car.id })).length === 1);
    const saved = (await call<Array<{ project_id: number; saved_cents: number }>>("get_project_saved_totals")).find((total) => total.project_id === car.id);
    expect(saved?.saved_cents).toBe(12345);
    await screen.waitForText(`${money(12345)} / ${money(car.target_cents)}`);
    await screen.shot("projects-expanded-light");
    await screen.click(`Delete contribution ${money(12345)}`);
    await screen.click("Delete", "[role=alertdialog]");
    await waitFor("the contribution gone", async () => (await call<unknown[]>("get_project_contributions", { project_id: car.id })).length === 0);
    await screen.waitForText("Nothing set aside for this goal yet");
  });

  test("the split skipped, shown again, then confirmed", async () => {
    const split = await call<Split>("get_suggested_allocation");
    expect(split.suggestions.length).toBe(2);
    await screen.open(PATH);
    await screen.cardShows("Suggested monthly split", [money(split.available_surplus_cents), ...split.suggestions.map((row) => row.project_name)]);
    await screen.shot("projects-light");
    await screen.click("Skip this month");
    await screen.cardShows("You skipped this month's split", ["no money was moved"]);
    expect((await call<Split>("get_suggested_allocation")).settlement?.settled_by).toBe("skip");
    await screen.click("Show this month's split");
    await screen.cardShows("Suggested monthly split", ["Confirm split"]);
    expect((await call<Split>("get_suggested_allocation")).settlement).toBeNull();
    await screen.fill(await fieldLabelled("Where is this money sitting?"), String(savingsId));
    await screen.click("Confirm split");
    const total = split.suggestions.reduce((sum, row) => sum + row.suggested_cents, 0);
    await waitFor("the confirmed month", async () => (await call<Split>("get_suggested_allocation")).settlement?.settled_by === "confirm");
    const settled = await call<{ settlement: { confirmed_total_cents: number } }>("get_suggested_allocation");
    expect(settled.settlement.confirmed_total_cents).toBe(total);
    await screen.cardShows("This month's split is set", [`you earmarked ${money(total)}`]);
  });

  test("a picture set and removed through the real file dialog", async () => {
    const picture = path.join(app.profile.root, "goal.png");
    fs.writeFileSync(picture, Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==", "base64"));
    await screen.open(PATH);
    const [car] = await call<Project[]>("get_projects");
    await throughFileDialog(app, () => screen.click(`Add a picture for ${car.name}`), "cancel");
    await screen.control(`Add a picture for ${car.name}`);
    await throughFileDialog(app, () => screen.click(`Add a picture for ${car.name}`), { path: picture });
    await waitFor("the stored thumbnail", async () => (await call<Array<{ project_id: number }>>("get_project_thumbnails")).some((thumb) => thumb.project_id === car.id));
    await screen.control(`Replace the picture of ${car.name}`);
    await screen.click(`Actions for ${car.name}`);
    await screen.click("Remove image", "[role=menu]");
    await screen.click("Remove image", "[role=alertdialog]");
    await waitFor("the picture gone", async () => (await call<unknown[]>("get_project_thumbnails")).length === 0);
    await screen.control(`Add a picture for ${car.name}`);
  });

  // A refused file is told in its own words and nothing is stored.
  const refusedPictures = [
    { file: "empty.png", bytes: Buffer.alloc(0), message: "That file is empty. Pick another one." },
    { file: "words.png", bytes: Buffer.from("not a picture at all"), message: "That file's contents are not a usable PNG or JPEG image." },
    { file: "huge.png", bytes: Buffer.alloc(4 * 1024 * 1024 + 1, 1), message: "That image is larger than 4 MB. Pick a smaller one." },
  ];
  test.each(refusedPictures)("a refused picture through the real file dialog: $file", async ({ file, bytes, message }) => {
    const picture = path.join(app.profile.root, file);
    fs.writeFileSync(picture, bytes);
    await screen.open(PATH);
    const [car] = await call<Project[]>("get_projects");
    await throughFileDialog(app, () => screen.click(`Add a picture for ${car.name}`), { path: picture });
    await screen.waitForText(message);
    expect(await call<unknown[]>("get_project_thumbnails")).toEqual([]);
  });

  test("a goal archived", async () => {
    await screen.open(PATH);
    const [, trip] = await call<Project[]>("get_projects");
    await screen.click(`Actions for ${trip.name}`);
    await screen.click("Archive", "[role=menu]");
    await screen.click("Archive", "[role=alertdialog]");
    await waitFor("the archived goal gone", async () => !(await storedOrder()).includes(trip.name));
    await screen.waitForNoText(`Move ${trip.name} up`);
  });

  // A goal 40 days out gets the weekly line too; one 100 days out does not.
  test("pace badges and lines are get_project_pace", async () => {
    const PACE_BADGE = { good: "On track", caution: "Behind", over: "Off track" } as Record<string, string>;
    const dayFromNow = (days: number) => {
      const date = new Date();
      date.setDate(date.getDate() + days);
      return `${date.getFullYear()}-${String(date.getMonth() + 1).padStart(2, "0")}-${String(date.getDate()).padStart(2, "0")}`;
    };
    const goals = [
      { name: "Roof", days: 100, weekly: false },
      { name: "Deck", days: 40, weekly: true },
    ];
    for (const goal of goals) {
      const created = await call<{ id: number }>("create_project", { name: goal.name, target_cents: 900000, target_date: dayFromNow(goal.days), priority: null, icon: null, color: null });
      await call("create_project_contribution", { project_id: created.id, account_id: savingsId, amount_cents: 100, date: dayFromNow(0) });
    }
    const projects = await call<Array<Project & { target_date: string }>>("get_projects");
    const paces = await call<Array<{ project_id: number; status: string; required_monthly_cents: number }>>("get_project_pace");
    await screen.open(PATH);
    for (const goal of goals) {
      const project = projects.find((entry) => entry.name === goal.name)!;
      const pace = paces.find((entry) => entry.project_id === project.id)!;
      await screen.waitForText(`${PACE_BADGE[pace.status]} · ${money(pace.required_monthly_cents)}/mo`);
      await screen.click(`Show details for ${goal.name}`);
      await screen.waitForText(`${money(pace.required_monthly_cents)}/mo to reach ${money(project.target_cents)} by`);
      const weekly = `That's about ${money(weeklyCents(pace.required_monthly_cents))}/wk`;
      if (goal.weekly) await screen.waitForText(weekly);
      else expect(await screen.bodyText()).not.toContain(weekly);
      await screen.click(`Hide details for ${goal.name}`);
    }
  });

  test("dark and French screenshots", async () => {
    await screen.open(PATH, { theme: "dark" });
    await screen.waitForText("This month's split is set");
    await screen.shot("projects-dark");
    await screen.open(PATH, { theme: "light", "lodra:language": "fr" });
    await screen.waitForText("La répartition de ce mois est faite");
    await screen.shot("projects-fr");
    await screen.open(PATH, { "lodra:language": "en" });
  });
});

/** The control labelled `label` anywhere on the page. */
function fieldLabelled(label: string) {
  return waitFor(`the field "${label}"`, () =>
    app.driver.executeScript<WebElement | null>(
      `const found = [...document.querySelectorAll("label")].find((element) => element.textContent.trim() === arguments[0]);
       return found ? document.getElementById(found.htmlFor) : null;`,
      label,
    ),
  );
}
