// Figures of the chat on the generated profile, run by hand
// (LODRA_E2E_BENCH=1, with build/lodra_write_profile built): the history of
// its 500 conversations listed, and its 2,000-message conversation opened;
// median of three, each from a reload on another screen.
import { execFileSync } from "node:child_process";
import path from "node:path";
import { expect, test } from "vitest";
import { record } from "./support/bench_results";
import { LodraSession, Profile, lodraBinary } from "./support/lodra";
import { Screen } from "./support/screens";

const enabled = process.env.LODRA_E2E_BENCH === "1";
const writer = path.join(path.dirname(lodraBinary), "lodra_write_profile");

/** Milliseconds from the click on the element `selector` names until `ready` matches in the main area. */
function clickUntil(app: LodraSession, selector: string, ready: string): Promise<number> {
  return app.driver.executeAsyncScript<number>(
    `const [selector, ready, done] = arguments;
     const go = () => {
       const target = document.querySelector(selector);
       if (!target) return requestAnimationFrame(go);
       const start = performance.now();
       target.click();
       const check = () => (document.querySelector(ready) ? done(performance.now() - start) : requestAnimationFrame(check));
       requestAnimationFrame(check);
     };
     go();`,
    selector,
    ready,
  );
}

test.runIf(enabled)("the chat's history and its longest conversation", async () => {
  const profile = new Profile();
  execFileSync(writer, [profile.appDataDir]);
  const app = await LodraSession.start(profile);
  try {
    await app.waitForBridge();
    await app.invoke("mark_picker_passed");
    await app.invoke("complete_onboarding");
    const screen = new Screen(app);
    const listed: number[] = [];
    const opened: number[] = [];
    // Three rounds: the web view's page has crashed on the fourth reload of this run (not understood yet).
    for (let round = 0; round < 3; round++) {
      await screen.open("/ai");
      listed.push(await clickUntil(app, 'main a[href="/ai/budget-helper"]', "main nav li:nth-child(20) button"));
      // The generator's long conversation is its "Conversation 0", the oldest.
      await app.driver.executeScript(
        `[...document.querySelectorAll("main nav button")].find((b) => b.textContent === "Show more")?.click();
         [...document.querySelectorAll("main nav li button")].find((b) => b.firstChild?.textContent === "Conversation 0")?.setAttribute("data-bench", "long");`,
      );
      opened.push(await clickUntil(app, 'main nav [data-bench="long"]', "main ol > li:nth-child(60)"));
    }
    // The last page of messages, the "Show more" row and the live region.
    const messages = await app.driver.executeScript<number>("return document.querySelectorAll('main ol > li').length;");
    expect(messages).toBe(62);
    record({ screen: "AI chat", what: "a click on the agent to 20 of its 500 conversations listed", samples: listed, target: 150 });
    record({ screen: "AI chat", what: "the 2,000-message conversation opened, its last 60 drawn", samples: opened, target: 300 });
  } finally {
    await app.stop();
  }
});
