// Figures of Budget, Income and Recurring on the generated 100k profile, run
// by hand (LODRA_E2E_BENCH=1, with build/lodra_write_profile built): the first
// paint of each screen with all its figures from an in-page navigation (the
// tab's click to a frame with the heading and no loading placeholder left),
// median of five.
import { execFileSync } from "node:child_process";
import path from "node:path";
import { expect, test } from "vitest";
import { LodraSession, Profile, lodraBinary } from "./support/lodra";
import { Page } from "./support/page";

const enabled = process.env.LODRA_E2E_BENCH === "1";
const writer = path.join(path.dirname(lodraBinary), "lodra_write_profile");

/** Milliseconds from a click on the tab `name` to its screen painted with every read answered. */
function paintAfterClick(app: LodraSession, name: string, pathname: string, ready: string): Promise<number> {
  return app.driver.executeAsyncScript<number>(
    `const [name, pathname, ready, done] = arguments;
     const link = [...document.querySelectorAll("a")].find((a) => a.textContent.trim() === name);
     const start = performance.now();
     link.click();
     const check = () => {
       const main = document.querySelector("main");
       const painted = location.pathname === pathname && main.querySelector("[data-surface-heading]") &&
         !main.querySelector("[role=status][aria-label]") && main.querySelector(ready);
       if (painted) requestAnimationFrame(() => done(performance.now() - start));
       else requestAnimationFrame(check);
     };
     requestAnimationFrame(check);`,
    name,
    pathname,
    ready,
  );
}

test.runIf(enabled)("first paint of Budget, Income and Recurring on the 100k profile", async () => {
  const profile = new Profile();
  execFileSync(writer, [profile.appDataDir]);
  const app = await LodraSession.start(profile);
  const page = new Page(app);
  try {
    await page.call("mark_picker_passed");
    await page.call("complete_onboarding");
    await page.go("/spending/transactions");
    const screens = [
      ["Budget", "/spending/budget", "section[aria-label] li[data-live]"],
      ["Income", "/spending/income", "table tbody tr"],
      ["Recurring", "/spending/recurring", "table tbody tr"],
    ] as const;
    const figures: Record<string, number[]> = {};
    for (let round = 0; round < 5; round++) {
      for (const [name, pathname, ready] of screens) {
        await page.go("/spending/transactions");
        (figures[name] ??= []).push(await paintAfterClick(app, name, pathname, ready));
      }
    }
    for (const [name, values] of Object.entries(figures)) {
      const sorted = [...values].sort((a, b) => a - b);
      console.log(`${name}: first paint with all figures, median of five ${sorted[2].toFixed(0)} ms (${values.map((v) => v.toFixed(0)).join(", ")})`);
      expect(sorted[2]).toBeGreaterThan(0);
    }
  } finally {
    await app.stop();
  }
}, 600_000);
