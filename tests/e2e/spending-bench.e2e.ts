// Figures of Budget, Income and Recurring on the generated 100k profile, run
// by hand (LODRA_E2E_BENCH=1, with build/lodra_write_profile built): the first
// paint of each screen with all its figures from an in-page navigation (to a
// frame with the heading, a row, and no loading placeholder left),
// median of five, from a screen that reads nothing.
import { execFileSync } from "node:child_process";
import path from "node:path";
import { expect, test } from "vitest";
import { median, record } from "./support/bench_results";
import { LodraSession, Profile, lodraBinary } from "./support/lodra";
import { Screen } from "./support/screens";

const enabled = process.env.LODRA_E2E_BENCH === "1";
const writer = path.join(path.dirname(lodraBinary), "lodra_write_profile");

/** Milliseconds from an in-page navigation to `pathname` to its screen painted with every read answered. */
function paintAfterNavigation(app: LodraSession, pathname: string, ready: string): Promise<number> {
  return app.driver.executeAsyncScript<number>(
    `const [pathname, ready, done] = arguments;
     const start = performance.now();
     history.pushState({}, "", pathname);
     dispatchEvent(new PopStateEvent("popstate"));
     const check = () => {
       const main = document.querySelector("main");
       const painted = location.pathname === pathname && main.querySelector("[data-surface-heading]") &&
         !main.querySelector("[role=status][aria-label]") && main.querySelector(ready);
       if (painted) requestAnimationFrame(() => done(performance.now() - start));
       else requestAnimationFrame(check);
     };
     requestAnimationFrame(check);`,
    pathname,
    ready,
  );
}

test.runIf(enabled)("first paint of Budget, Income and Recurring on the 100k profile", async () => {
  const profile = new Profile();
  execFileSync(writer, [profile.appDataDir]);
  const app = await LodraSession.start(profile);
  const page = new Screen(app);
  try {
    await page.call("mark_picker_passed");
    await page.call("complete_onboarding");
    const now = new Date();
    const month = { year: now.getFullYear(), month: now.getMonth() + 1 };
    for (const [command, args] of [
      ["get_budget_summary", month],
      ["get_budget_groups_for_month", month],
      ["get_budget_status", month],
      ["get_income_sources", {}],
      ["get_income_source_year_totals", { year: month.year }],
    ] as const) {
      const start = Date.now();
      await page.call(command, args);
      record({ screen: "Budget, Income", what: `${command} through the bridge, first call`, samples: [Date.now() - start] });
    }
    const screens = [
      ["Budget", "/spending/budget", "section[aria-label] li[data-live]"],
      ["Income", "/spending/income", "table tbody tr"],
      ["Recurring", "/spending/recurring", "table tbody tr"],
    ] as const;
    const figures: Record<string, number[]> = {};
    for (let round = 0; round < 5; round++) {
      for (const [name, pathname, ready] of screens) {
        // From a screen that reads nothing, so only the measured screen's work is timed.
        await page.go("/wealth/accounts");
        (figures[name] ??= []).push(await paintAfterNavigation(app, pathname, ready));
      }
    }
    for (const [name, values] of Object.entries(figures)) {
      record({ screen: name, what: "navigation to first paint of its figures", samples: values, target: 300 });
      expect(median(values)).toBeGreaterThan(0);
    }
  } finally {
    await app.stop();
  }
}, 600_000);
