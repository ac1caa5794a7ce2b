// First paint of the screens on generated profiles, run by hand
// (LODRA_E2E_BENCH=1, with build/lodra_write_profile built), median of five,
// each round a fresh start of the program so every read is cold:
// - Today, Transactions, the Insights screens, Car, AI, Settings and Profile
//   on the 100k profile, from an in-page navigation to the frame with the
//   screen's own heading, its figures drawn and no loading placeholder left;
// - a month of about 2,000 transactions: the list drawn, and a search
//   keystroke to the next paint of the filtered list.
import { execFileSync } from "node:child_process";
import path from "node:path";
import { expect, test } from "vitest";
import { record } from "./support/bench_results";
import { LodraSession, Profile, lodraBinary } from "./support/lodra";
import { currentMonth, Screen } from "./support/screens";

const enabled = process.env.LODRA_E2E_BENCH === "1";
const writer = path.join(path.dirname(lodraBinary), "lodra_write_profile");

/** A screen, and what shows that its figures are drawn beyond its heading: a selector, or a text. */
interface Page {
  name: string;
  pathname: string;
  ready?: string;
  readyText?: string;
}

const transactions: Page = { name: "Transactions", pathname: "/spending/transactions", ready: "[role=table] [aria-rowindex='2']" };

const pages: Page[] = [
  { name: "Today", pathname: "/" },
  transactions,
  { name: "Trends", pathname: "/insights/trends", readyText: "Average Monthly Spend" },
  { name: "Year summary", pathname: "/insights/year-summary", ready: "main dl" },
  { name: "Projection", pathname: "/insights/projection", ready: "main dl" },
  { name: "Retirement", pathname: "/insights/retirement", ready: "main table" },
  { name: "Car dashboard", pathname: "/car", ready: "main dl" },
  { name: "Garage", pathname: "/car/garage" },
  { name: "AI", pathname: "/ai" },
  { name: "Settings", pathname: "/settings/ai-provider" },
  { name: "Profile", pathname: "/profile" },
];

/** Milliseconds from an in-page navigation to `page` to its first paint with its figures. */
function paintAfterNavigation(app: LodraSession, page: Page): Promise<number> {
  return app.driver.executeAsyncScript<number | string>(
    `const [page, done] = arguments;
     const loading = (main) => main.querySelector("[role=status][aria-label], [aria-busy=true]");
     // Only once the screen it leaves is drawn: the router listens by then.
     const go = () => {
       const main = document.querySelector("main");
       const before = main?.querySelector("[data-surface-heading]");
       if (!before || loading(main)) return requestAnimationFrame(go);
       const start = performance.now();
       history.pushState({}, "", page.pathname);
       dispatchEvent(new PopStateEvent("popstate"));
       const check = () => {
         const main = document.querySelector("main");
         const heading = main?.querySelector("[data-surface-heading]");
         const painted = location.pathname === page.pathname && heading && heading !== before && !loading(main) &&
           (!page.ready || main.querySelector(page.ready)) && (!page.readyText || main.innerText.includes(page.readyText));
         if (painted) requestAnimationFrame(() => done(performance.now() - start));
         else if (performance.now() - start > 20000) done("not drawn: " + location.pathname + " " + (main?.innerText ?? "").slice(0, 120));
         else requestAnimationFrame(check);
       };
       requestAnimationFrame(check);
     };
     go();`,
    page,
  ).then((answer) => {
    if (typeof answer !== "number") throw new Error(`${page.name}: ${answer}`);
    return answer;
  });
}

/** The program started on the profile, past the picker (asked at each start) and onboarding. */
async function start(profile: Profile): Promise<{ app: LodraSession; screen: Screen }> {
  const app = await LodraSession.start(profile);
  await app.waitForBridge();
  await app.invoke("mark_picker_passed");
  await app.invoke("complete_onboarding");
  return { app, screen: new Screen(app) };
}

/** Milliseconds from a search keystroke on the list of transactions to the paint of the filtered list. */
function keystrokeToPaint(app: LodraSession, text: string): Promise<number> {
  return app.driver.executeAsyncScript<number>(
    `const [text, done] = arguments;
     const field = document.querySelector("main input[type=search]");
     const count = () => document.querySelector("[role=table]")?.getAttribute("aria-rowcount");
     const before = count();
     const start = performance.now();
     Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(field, text);
     field.dispatchEvent(new Event("input", { bubbles: true }));
     const check = () => (count() !== before ? requestAnimationFrame(() => done(performance.now() - start)) : requestAnimationFrame(check));
     check();`,
    text,
  );
}

/**
 * Five rounds on a profile written by lodra_write_profile with `writerArgs`,
 * each on a fresh start of the program; `round` gives its figures by name. A
 * round whose program stops (a loaded machine, a fault) is run again, five
 * times at most, and the log says how many were; a stop under a burst of
 * calls is the burst test's to catch, not this figure's.
 */
async function fiveRounds(
  writerArgs: string[],
  round: (app: LodraSession, screen: Screen) => Promise<Record<string, number>>,
): Promise<Map<string, number[]>> {
  const profile = new Profile();
  execFileSync(writer, [profile.appDataDir, ...writerArgs]);
  const figures = new Map<string, number[]>();
  let retries = 0;
  for (let done = 0; done < 5; ) {
    const { app, screen } = await start(profile);
    try {
      for (const [name, value] of Object.entries(await round(app, screen))) figures.set(name, [...(figures.get(name) ?? []), value]);
      done++;
    } catch (error) {
      if (++retries > 5) throw error;
      console.log(`round ${done + 1} stopped (${String(error).slice(0, 200)}); it is run again`);
    } finally {
      await app.stop({ keepProfile: true });
    }
  }
  profile.remove();
  if (retries > 0) console.log(`rounds run again after the program stopped: ${retries}`);
  return figures;
}

test.runIf(enabled)("first paint of every screen on the 100k profile", async () => {
  const figures = await fiveRounds([], async (app, screen) => {
    // Retirement shows its outlook once it knows an age.
    await app.invoke("set_retirement_age_override", { years: 40 });
    // One page load on a screen with one small read, then each screen in turn.
    await screen.open("/wealth/accounts");
    const round: Record<string, number> = {};
    for (const page of pages) round[page.name] = await paintAfterNavigation(app, page);
    return round;
  });
  for (const page of pages) {
    record({ screen: page.name, what: "navigation to first paint of its figures, the program just started", samples: figures.get(page.name)!, target: 300 });
    expect(figures.get(page.name)).toHaveLength(5);
  }
}, 600_000);

test.runIf(enabled)("a month of about 2,000 transactions", async () => {
  // The month ends with the data, so the current month holds its full share.
  const { year, month, period } = currentMonth();
  const lastDay = new Date(year, month, 0).getDate();
  let rows = 0;
  const figures = await fiveRounds(["--years", "1", "--expenses", "24000", "--last-day", `${period}-${lastDay}`], async (app, screen) => {
    await screen.open(`/spending/budget?period=${period}`);
    const drawn = await paintAfterNavigation(app, transactions);
    rows = await app.driver.executeScript<number>("return Number(document.querySelector('[role=table]').getAttribute('aria-rowcount')) - 1;");
    return { drawn, keystroke: await keystrokeToPaint(app, "a") };
  });
  expect(rows).toBeGreaterThan(1500);
  record({ screen: "Transactions", what: `a month of ${rows} rows, navigation to rows drawn, the program just started`, samples: figures.get("drawn")!, target: 150 });
  record({ screen: "Transactions", what: `a search keystroke to paint, ${rows} rows, the program just started`, samples: figures.get("keystroke")!, target: 50 });
}, 600_000);
