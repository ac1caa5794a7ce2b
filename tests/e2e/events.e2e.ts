// Events reach the page through the bridge: in order, and without loss at a
// steady 200 events a second. Each test waits for what it expects to arrive,
// with a generous time-out for a loaded machine; none measures wall-clock time.
import { afterAll, beforeAll, expect, test } from "vitest";
import { LodraSession } from "./support/lodra";

let app: LodraSession;
beforeAll(async () => {
  app = await LodraSession.start();
});
afterAll(async () => app?.stop());

test("1,000 events arrive in the order they were sent", async () => {
  const received = await app.driver.executeAsyncScript<number[]>(`
    const done = arguments[0];
    const ipc = window.__LODRA_IPC__;
    const seen = [];
    (async () => {
      const unlisten = await ipc.listen("e2e:ordered", (e) => {
        seen.push(e.payload.n);
        if (seen.length === 1000) { unlisten(); done(seen); }
      });
      for (let n = 0; n < 1000; n++) await ipc.invoke("plugin:event|emit", { event: "e2e:ordered", payload: { n } });
    })().catch((e) => done(String(e)));`);
  expect(received).toEqual(Array.from({ length: 1000 }, (_, n) => n));
});

test("a burst of events sent at once all arrive", async () => {
  const received = await app.driver.executeAsyncScript<number>(`
    const done = arguments[0];
    const ipc = window.__LODRA_IPC__;
    const seen = new Set();
    // Answers as soon as all have arrived; what arrived so far after 100 s.
    const giveUp = setTimeout(() => done(seen.size), 100000);
    (async () => {
      await ipc.listen("e2e:burst", (e) => {
        seen.add(e.payload);
        if (seen.size === 1000) { clearTimeout(giveUp); done(seen.size); }
      });
      await Promise.all(Array.from({ length: 1000 }, (_, n) => ipc.invoke("plugin:event|emit", { event: "e2e:burst", payload: n })));
    })().catch((e) => done(String(e)));`);
  expect(received).toBe(1000);
});

test("200 events a second for 3 seconds reach the page without loss", async () => {
  const result = await app.driver.executeAsyncScript<{ sent: number; received: number; seconds: number }>(`
    const done = arguments[0];
    const ipc = window.__LODRA_IPC__;
    let received = 0;
    let sent = 0;
    let seconds = 0;
    let finished = false;
    const finish = () => { if (!finished) { finished = true; done({ sent, received, seconds }); } };
    // Answers once all 600 have arrived; what arrived so far after 100 s (the
    // driver waits GIVE_UP_MS, 120 s, for a script).
    const giveUp = setTimeout(finish, 100000);
    (async () => {
      await ipc.listen("e2e:rate", () => {
        received++;
        if (received === 600 && sent === 600) { clearTimeout(giveUp); finish(); }
      });
      const start = performance.now();
      // Send on schedule: event k leaves at k * 5 ms.
      while (sent < 600) {
        const due = start + sent * 5;
        const wait = due - performance.now();
        if (wait > 0) await new Promise((r) => setTimeout(r, wait));
        ipc.invoke("plugin:event|emit", { event: "e2e:rate", payload: sent });
        sent++;
      }
      seconds = (performance.now() - start) / 1000;
      if (received === 600) { clearTimeout(giveUp); finish(); }
    })().catch((e) => done(String(e)));`);
  expect(result.sent).toBe(600);
  expect(result.received).toBe(600);
  console.log(`events: ${result.received} of ${result.sent} received, sent over ${result.seconds.toFixed(2)} s`);
});
