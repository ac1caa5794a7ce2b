// Figures of the shell, run by hand (LODRA_E2E_BENCH=1 npm test -- bench):
// - a no-op command's round trip through the real bridge, 1,000 calls;
// - cold start to the page's first paint on an existing profile.
//
// The page's clock (performance.now) is coarsened to whole milliseconds, so a
// single call cannot be timed exactly. The mean is exact (total / calls); the
// 99th percentile is bounded from above by (measured ticks + 1 ms); the
// median is estimated from how many calls complete within each millisecond.
import fs from "node:fs";
import { expect, test } from "vitest";
import { median, record } from "./support/bench_results";
import { LodraSession, Profile, lodraBinary, waitFor } from "./support/lodra";

const enabled = process.env.LODRA_E2E_BENCH === "1";

function percentile(sorted: number[], p: number): number {
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}

test.runIf(enabled)("round trip of a no-op command through the bridge", async () => {
  const app = await LodraSession.start();
  try {
    for (const command of ["plugin:app|version", "check_onboarding_status"]) {
      const samples = await app.driver.executeAsyncScript<Array<[number, number]>>(
        `const [command, done] = arguments;
         const ipc = window.__LODRA_IPC__;
         (async () => {
           for (let i = 0; i < 200; i++) await ipc.invoke(command, {}); // warm up
           const samples = [];
           for (let i = 0; i < 1000; i++) {
             const start = performance.now();
             await ipc.invoke(command, {});
             samples.push([start, performance.now()]);
           }
           done(samples);
         })().catch((e) => done(String(e)));`,
        command,
      );
      const total = samples[samples.length - 1][1] - samples[0][0];
      const mean = total / samples.length;
      const ticks = samples.map(([start, end]) => end - start).sort((a, b) => a - b);
      const p99Bound = Math.round(percentile(ticks, 99)) + 1;
      const perTick = new Map<number, number>();
      for (const [, end] of samples) perTick.set(end, (perTick.get(end) ?? 0) + 1);
      const estimates = samples
        .map(([start, end]) => (end === start ? 1 / (perTick.get(end) ?? 1) : end - start))
        .sort((a, b) => a - b);
      const p50 = percentile(estimates, 50);
      console.log(
        `${command}: 1000 calls in ${total.toFixed(0)} ms; mean ${mean.toFixed(3)} ms, ` +
          `p50 ≈ ${p50.toFixed(3)} ms, p99 ≤ ${p99Bound} ms`,
      );
      const noOp = command === "plugin:app|version";
      record({ screen: "Shell", what: `${command} round trip, mean of 1,000 calls`, samples: [mean], target: noOp ? 0.5 : undefined });
      record({ screen: "Shell", what: `${command} round trip, p99 of 1,000 calls (upper bound)`, samples: [p99Bound], target: noOp ? 5 : undefined });
      if (noOp) {
        expect(mean).toBeLessThanOrEqual(0.5);
        expect(p50).toBeLessThanOrEqual(0.5);
        expect(p99Bound).toBeLessThanOrEqual(5);
      }
    }
  } finally {
    await app.stop();
  }
});

// The program's process (started by WebKitWebDriver) for this profile.
function programPid(profile: Profile): number | undefined {
  for (const entry of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const cmdline = fs.readFileSync(`/proc/${entry}/cmdline`, "utf8").split("\0");
      if (cmdline[0] !== lodraBinary) continue;
      const environ = fs.readFileSync(`/proc/${entry}/environ`, "utf8").split("\0");
      if (environ.includes(`XDG_DATA_HOME=${profile.env.XDG_DATA_HOME}`)) return Number(entry);
    } catch {
      // gone meanwhile
    }
  }
  return undefined;
}

// When the process started, in milliseconds since the epoch (10 ms steps).
function processStartEpochMs(pid: number): number {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
  const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  const startTicks = Number(fields[19]); // field 22 of the whole line
  const uptimeSeconds = Number(fs.readFileSync("/proc/uptime", "utf8").split(" ")[0]);
  const bootEpochMs = Date.now() - uptimeSeconds * 1000;
  return bootEpochMs + (startTicks / 100) * 1000;
}

test.runIf(enabled)("cold start to the first paint on an existing profile", async () => {
  const profile = new Profile();
  const first = await LodraSession.start(profile);
  await first.stop({ keepProfile: true });
  const figures: number[] = [];
  for (let run = 0; run < 5; run++) {
    const app = await LodraSession.start(profile);
    try {
      const pid = await waitFor("the program's process", () => programPid(profile));
      const started = processStartEpochMs(pid);
      const paint = await waitFor("the first paint", () =>
        app.driver.executeScript<number | null>(`
          const paints = performance.getEntriesByType("paint");
          const first = paints.find((p) => p.name === "first-contentful-paint") ?? paints[0];
          return first ? performance.timeOrigin + first.startTime : null;`),
        30_000,
      );
      figures.push(paint - started);
    } finally {
      await app.stop({ keepProfile: true });
    }
  }
  profile.remove();
  record({ screen: "Shell", what: "cold start to the first paint on an existing profile", samples: figures, target: 1000 });
  expect(median(figures)).toBeLessThanOrEqual(1000);
});
