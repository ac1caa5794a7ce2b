// A long burst of page calls through the real bridge: thousands of calls sent
// by the page in parallel batches as fast as it can, small and large replies
// and large messages mixed. Every call must get its own answer, and the
// program must still answer afterwards. (A burst like this once stopped the
// program on a trap inside the web engine's JavaScript library within a
// couple of seconds.) Answers find their call by its id: a message without a
// usable id has nobody to answer and is dropped.
import { afterAll, beforeAll, expect, test } from "vitest";
import { LodraSession, programVersion, waitFor } from "./support/lodra";

let app: LodraSession;
beforeAll(async () => {
  app = await LodraSession.start();
});
afterAll(async () => app?.stop());

const CALLS = 3000;
const BATCH = 100;

interface Burst {
  answered: number;
  wrong: string[];
  milliseconds: number;
}

test("thousands of calls in parallel batches are each answered, and the program lives on", async () => {
  await app.driver.manage().setTimeouts({ script: 240_000 });
  const burst = await app.driver.executeAsyncScript<Burst>(
    `const [calls, batch, version, done] = arguments;
     const ipc = window.__LODRA_IPC__;
     const started = performance.now();
     const large = "x".repeat(64 * 1024);
     // Each kind of call and the check of its answer (true, or what was wrong).
     const kinds = [
       () => ipc.invoke("plugin:app|version").then((value) => value === version || "version " + value),
       () => ipc.invoke("check_onboarding_status", {}).then(
         (value) => typeof value?.needs_onboarding === "boolean" || "onboarding " + JSON.stringify(value)),
       // A name the program does not know comes back in the refusal: a
       // large answer that belongs to this call only.
       (i) => {
         const name = "no_such_command_" + i + "_" + large;
         return ipc.invoke(name, {}).then(
           () => "unknown command " + i + " resolved",
           (error) => error === "Command " + name + " not found" || "unknown command " + i + ": " + String(error).slice(0, 60));
       },
       // A large message with a small answer.
       () => ipc.invoke("plugin:app|identifier", { padding: large }).then(
         (value) => value === "com.lodra.finances" || "identifier " + value),
     ];
     const call = (i) => kinds[i % kinds.length](i).catch((error) => "call " + i + " rejected: " + String(error).slice(0, 60));
     (async () => {
       const wrong = [];
       let answered = 0;
       for (let first = 0; first < calls; first += batch) {
         const size = Math.min(batch, calls - first);
         const outcomes = await Promise.all(Array.from({ length: size }, (_, k) => call(first + k)));
         answered += outcomes.length;
         wrong.push(...outcomes.filter((outcome) => outcome !== true).slice(0, 10 - wrong.length));
       }
       done({ answered, wrong, milliseconds: performance.now() - started });
     })();`,
    CALLS,
    BATCH,
    programVersion,
  );
  console.log(`bridge burst: ${burst.answered} calls in ${Math.round(burst.milliseconds)} ms`);
  expect(burst.wrong).toEqual([]);
  expect(burst.answered).toBe(CALLS);
  expect(await app.invoke("plugin:app|version")).toEqual({ ok: true, value: programVersion });
});

test("a message without a call id is dropped with a warning, and calls go on", async () => {
  await app.driver.executeScript(`
    window.webkit.messageHandlers.lodra.postMessage({ cmd: "plugin:app|version" });
    window.webkit.messageHandlers.lodra.postMessage({ id: "not an id!", cmd: "plugin:app|version" });`);
  await waitFor("the warnings", () =>
    app.profile.logMessages().filter((message) => message === "Dropped a bridge message without a call id").length === 2);
  expect(await app.invoke("plugin:app|version")).toEqual({ ok: true, value: programVersion });
});
