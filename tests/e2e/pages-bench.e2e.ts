// First paint of the screens the other page benchmarks do not time (the
// Insights screens, Car, AI, Settings and Profile) on the generated 100k
// profile, run by hand (LODRA_E2E_BENCH=1, with build/lodra_write_profile
// built): from an in-page navigation to the frame with the screen's own
// heading, its figures drawn and no loading placeholder left, every read cold
// (each round a fresh start of the program); median of five.
import { execFileSync } from "node:child_process";
import path from "node:path";
import { expect, test } from "vitest";
import { record } from "./support/bench_results";
import { LodraSession, Profile, lodraBinary } from "./support/lodra";
import { Screen } from "./support/screens";

const enabled = process.env.LODRA_E2E_BENCH === "1";
const writer = path.join(path.dirname(lodraBinary), "lodra_write_profile");

/** A screen, and what shows that its figures are drawn beyond its heading: a selector, or a text. */
interface Page {
  name: string;
  pathname: string;
  ready?: string;
  readyText?: string;
}

const pages: Page[] = [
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

test.runIf(enabled)("first paint of the Insights, Car, AI, Settings and Profile screens on the 100k profile", async () => {
  const profile = new Profile();
  execFileSync(writer, [profile.appDataDir]);
  const figures = new Map<string, number[]>(pages.map((page) => [page.name, []]));
  let retries = 0;
  for (let round = 0; round < 5; round++) {
    // Each round a fresh start of the program and one page load on a screen
    // with one small read, then each screen in turn: every read cold.
    const { app, screen } = await start(profile);
    try {
      // Retirement shows its outlook once it knows an age.
      await app.invoke("set_retirement_age_override", { years: 40 });
      await screen.open("/wealth/accounts");
      const samples: number[] = [];
      for (const page of pages) samples.push(await paintAfterNavigation(app, page));
      pages.forEach((page, at) => figures.get(page.name)!.push(samples[at]));
    } catch (error) {
      // A long run of bridge calls can still stop the program on a trap
      // inside JavaScriptCore (an open fault); the round is then run again.
      if (++retries > 5) throw error;
      console.log(`round ${round + 1} stopped (${String(error).slice(0, 200)}); it is run again`);
      round--;
    } finally {
      await app.stop({ keepProfile: true });
    }
  }
  profile.remove();
  for (const [name, samples] of figures) {
    record({ screen: name, what: "navigation to first paint of its figures", samples, target: 300 });
    expect(samples).toHaveLength(5);
  }
  if (retries > 0) console.log(`rounds run again after the program stopped: ${retries}`);
}, 600_000);
