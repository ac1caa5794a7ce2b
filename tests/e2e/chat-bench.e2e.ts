// Figures of the chat and of settings, run by hand (LODRA_E2E_BENCH=1, with
// build/lodra_write_profile built):
// - on the generated profile, the history of its 500 conversations listed,
//   all 500 shown ("Show more"), and its 2,000-message conversation opened;
//   median of three, each from a reload on another screen;
// - a streamed answer of 200 chunks (5,000 characters of markdown) that a
//   fake AI service on loopback sends back to back, faster than 200 a
//   second: every chunk arrives and the answer reads whole; and the time
//   from the closing chunk to its markdown drawn; median of five;
// - the settings screen's first paint from the rail; median of five.
import { execFileSync } from "node:child_process";
import path from "node:path";
import { expect, test } from "vitest";
import { record } from "./support/bench_results";
import { FakeBedrock } from "./support/fake_bedrock";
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
    const all: number[] = [];
    const opened: number[] = [];
    // Three rounds: the web view's page has crashed on the fourth reload of this run (not understood yet).
    for (let round = 0; round < 3; round++) {
      await screen.open("/ai");
      listed.push(await clickUntil(app, 'main a[href="/ai/budget-helper"]', "main nav li:nth-child(20) button"));
      // "Show more" is the history's last button.
      all.push(await clickUntil(app, "main nav > button:last-child", "main nav li:nth-child(500) button"));
      // The generator's long conversation is its "Conversation 0", the oldest.
      await app.driver.executeScript(
        `[...document.querySelectorAll("main nav li button")].find((b) => b.firstChild?.textContent === "Conversation 0")?.setAttribute("data-bench", "long");`,
      );
      opened.push(await clickUntil(app, 'main nav [data-bench="long"]', "main ol > li:nth-child(60)"));
    }
    // The last page of messages, the "Show more" row and the live region.
    const messages = await app.driver.executeScript<number>("return document.querySelectorAll('main ol > li').length;");
    expect(messages).toBe(62);
    record({ screen: "AI chat", what: "a click on the agent to 20 of its 500 conversations listed", samples: listed, target: 150 });
    record({ screen: "AI chat", what: "all 500 conversations shown", samples: all });
    record({ screen: "AI chat", what: "the 2,000-message conversation opened, its last 60 drawn", samples: opened, target: 300 });
  } finally {
    await app.stop();
  }
});

/** Five waits for the next frame with nothing changed, from the moment the script runs. */
async function idleFrames(app: LodraSession): Promise<number[]> {
  const frames: number[] = [];
  for (let round = 0; round < 5; round++) {
    frames.push(await app.driver.executeAsyncScript<number>("const done = arguments[0]; const start = performance.now(); requestAnimationFrame(() => done(performance.now() - start));"));
  }
  return frames;
}

/** 5,000 characters of the markdown an answer holds: headings, lists, emphasis and a table. */
function longAnswer(): string {
  let text = "";
  for (let part = 1; text.length < 5_000; part++) {
    text +=
      `### Part ${part}\n\nYour **groceries** came to *$412.50* this month, ` +
      `up from last month.\n\n- Costco: $210.00\n- Corner Store: $95.20\n\n| Week | Spent |\n|---|---|\n| ${part} | $101.30 |\n\n`;
  }
  return text.slice(0, 5_000);
}

test.runIf(enabled)("a streamed answer of 200 chunks, its markdown, and the settings screen", { timeout: 300_000 }, async () => {
  const fake = new FakeBedrock();
  const profile = new Profile();
  profile.env.LODRA_E2E_BEDROCK_URL = await fake.start();
  const app = await LodraSession.start(profile);
  try {
    await app.waitForBridge();
    await app.invoke("mark_picker_passed");
    await app.invoke("complete_onboarding");
    await app.invoke("save_aws_credentials", { access_key: "AKIDBENCH", secret_key: "benchSecret/0000", region: "us-east-1" });
    const screen = new Screen(app);
    const answer = longAnswer();
    // Drawn means drawn whole: the answer's last heading is in the drawn markdown (every part holds the same table line).
    const lastHeading = `Part ${answer.match(/^### Part \d+$/gm)!.length}`;
    const pieces = Array.from({ length: 200 }, (_, at) => answer.slice(at * 25, at * 25 + 25));

    const drawn: number[] = [];
    const spans: number[] = [];
    for (let run = 0; run < 5; run++) {
      await screen.open("/ai/budget-helper");
      await screen.waitForText("Conversation history");
      fake.replies.push(pieces);
      const seen = await app.driver.executeAsyncScript<{ chunks: number; streamMs: number; markdownMs: number; text: string }>(
        `const [question, ending, done] = arguments;
         const arrivals = [];
         let closed = 0;
         const drawnAnswer = () => [...document.querySelectorAll("main .chat-markdown")].at(-1);
         const waitForMarkdown = () => {
           const shown = drawnAnswer();
           if (shown && [...shown.querySelectorAll("h3")].some((heading) => heading.textContent === ending)) {
             const markdownMs = performance.now() - closed;
             done({ chunks: arrivals.length, streamMs: closed - arrivals[0], markdownMs, text: shown.textContent });
           } else requestAnimationFrame(waitForMarkdown);
         };
         window.__LODRA_IPC__.listen("chat:response-chunk", (event) => {
           if (!event.payload.done) arrivals.push(performance.now());
           else if (!closed) {
             closed = performance.now();
             requestAnimationFrame(waitForMarkdown);
           }
         }).then(() => {
           const box = document.querySelector("main form textarea");
           Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value").set.call(box, question);
           box.dispatchEvent(new Event("input", { bubbles: true }));
           requestAnimationFrame(() => document.querySelector("main form button[type=submit]").click());
         });`,
        `How did groceries go, round ${run}?`,
        lastHeading,
      );
      expect(seen.chunks).toBe(200);
      expect(seen.text).toContain("Corner Store: $95.20");
      drawn.push(seen.markdownMs);
      spans.push(seen.streamMs);
    }

    const settings: number[] = [];
    for (let run = 0; run < 5; run++) {
      await screen.open("/import");
      await screen.waitForText("Drop your statement here");
      settings.push(await clickUntil(app, 'a[href="/settings"]', "#settings-panel h2"));
    }
    record({ screen: "AI chat", what: "200 chunks sent back to back, all arrived: first to closing", samples: spans });
    record({ screen: "AI chat", what: "5,000 characters of markdown, closing chunk to drawn", samples: drawn, target: 50 });
    // The floor under every "to drawn" figure on this machine: from now to the next frame, nothing changed.
    record({ screen: "AI chat", what: "a frame with nothing changed", samples: await idleFrames(app) });
    record({ screen: "Settings", what: "a click on the rail to first paint", samples: settings, target: 300 });
  } finally {
    await app.stop();
    await fake.close();
  }
});
