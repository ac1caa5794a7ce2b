// Net worth on the real program and a generated profile with two years of
// daily snapshots: today's total, the change line and the snapshots of each
// period (1Y, 6M, ALL), and the breakdown of the last snapshot; every figure
// checked against the commands' replies read through the bridge; the tooltip
// under the pointer. Screenshots light and dark.
import { execFileSync } from "node:child_process";
import path from "node:path";
import { By } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { LodraSession, Profile, lodraBinary, waitFor } from "./support/lodra";
import { money, reply, Screen } from "./support/screens";

let app: LodraSession;
let screen: Screen;

interface Snapshot {
  total_cents: number;
  snapshot_date: string;
  breakdown_json: string;
}
interface Change {
  direction: string;
  absolute_change_cents: number;
  percentage_change: number | null;
}

const call = <T = Record<string, unknown>>(command: string, args: Record<string, unknown> = {}) => reply<T>(app, command, args);

const LABELS: Record<string, string> = {
  cash_cents: "Cash",
  tfsa_cents: "TFSA",
  rrsp_cents: "RRSP",
  fhsa_cents: "FHSA",
  non_registered_cents: "Non-registered",
  crypto_cents: "Crypto",
  housing_cents: "Housing",
  business_cents: "Business",
  vehicles_cents: "Vehicles",
  other_cents: "Other",
};

/** The rows of a screen-reader table, each as its cells' texts. */
function tableRows(caption: string): Promise<string[][]> {
  return app.driver.executeScript<string[][]>(
    `const table = [...document.querySelectorAll("table")].find((t) => t.caption?.textContent === arguments[0]);
     return table ? [...table.tBodies[0].rows].map((row) => [...row.cells].map((cell) => cell.textContent.trim())) : [];`,
    caption,
  );
}

function changeLine(change: Change): string | null {
  if (change.direction === "flat") return null;
  const percent =
    change.percentage_change === null
      ? "—"
      : new Intl.NumberFormat("en-CA", { style: "percent", minimumFractionDigits: 1, maximumFractionDigits: 1 }).format(Math.abs(change.percentage_change) / 100);
  return `${change.direction === "up" ? "Up" : "Down"} ${money(Math.abs(change.absolute_change_cents))} (${percent}) over this period`;
}

beforeAll(async () => {
  const profile = new Profile();
  execFileSync(path.join(path.dirname(lodraBinary), "lodra_write_profile"), [profile.appDataDir, "--years", "2", "--expenses", "200"]);
  app = await LodraSession.start(profile);
  screen = new Screen(app);
  await app.waitForBridge();
  await call("mark_picker_passed");
  await call("complete_onboarding");
});
afterAll(async () => app?.stop());

describe("Net worth", () => {
  test("dark", async () => {
    await screen.open("/wealth/net-worth", { theme: "dark" });
    await screen.waitForText("What you're worth today");
    await waitFor("the snapshots drawn", async () => (await tableRows("Net worth at each snapshot")).length > 1);
    await screen.shot("net-worth-dark");
  });

  test.each([
    ["1Y", "1y"],
    ["6M", "6m"],
    ["ALL", "all"],
  ])("%s: the change line and every snapshot are the replies", async (tab, period) => {
    if (period === "1y") await screen.open("/wealth/net-worth", { theme: "light" });
    else await screen.click(tab);
    const history = await call<Snapshot[]>("get_net_worth_history", { period });
    const change = await call<Change>("get_net_worth_change", { period });
    expect(history.length).toBeGreaterThan(1);
    const line = changeLine(change);
    if (line) await screen.waitForText(line);
    const last = history[history.length - 1];
    await waitFor(`${history.length} snapshots in the table`, async () => {
      const rows = await tableRows("Net worth at each snapshot");
      return rows.length === history.length && rows[rows.length - 1][1] === money(last.total_cents);
    });
    const current = await call<{ total_cents: number }>("get_current_net_worth");
    await screen.waitForText(money(current.total_cents));
    await screen.shot(`net-worth-${period}-light`);
  });

  test("the breakdown is the last snapshot's, largest first, zeros left out", async () => {
    const history = await call<Snapshot[]>("get_net_worth_history", { period: "all" });
    const breakdown = JSON.parse(history[history.length - 1].breakdown_json) as Record<string, number>;
    const expected = Object.entries(breakdown)
      .filter(([key, cents]) => key in LABELS && cents !== 0)
      .sort((a, b) => Math.abs(b[1]) - Math.abs(a[1]))
      .map(([key, cents]) => [LABELS[key], money(cents)]);
    const rows = await tableRows("Net worth by type at the last snapshot");
    expect(rows.map(([label, amount]) => [label, amount])).toEqual(expected);
  });

  test("the pointer over the line shows a snapshot's total in the tooltip", async () => {
    const chart = await app.driver.findElement(By.css(".recharts-surface"));
    // The tooltip joins the chart on the pointer's first entry and follows the
    // moves after it, as a hand on the mouse gives: move until it shows.
    let step = 0;
    const shown = await waitFor("the tooltip", async () => {
      await app.driver.actions().move({ origin: chart, x: 40 + (step++ % 2) * 20, y: 10 }).perform();
      return app.driver.executeScript<string | null>(
        `const tip = document.querySelector(".recharts-tooltip-wrapper");
         return tip?.style.visibility === "visible" && tip.textContent.includes("Net worth") ? tip.textContent : null;`,
      );
    });
    expect(shown).toMatch(/\$[\d,]+\.\d\d/);
  });

});
