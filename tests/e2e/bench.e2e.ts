// Figures of the shell, run by hand (LODRA_E2E_BENCH=1 npm test -- bench):
// - a no-op command's round trip through the real bridge, five rounds of
//   1,000 sequential calls each;
// - cold start to the page's first paint on an existing profile;
// - first start (no profile yet) to the picker's first contentful paint.
//
// The page's clock (performance.now) is coarsened to whole milliseconds, so a
// single call cannot be timed exactly. A round's mean is exact (total /
// calls); the 99th percentile is bounded from above by (measured ticks +
// 1 ms); the median is estimated from how many calls complete within each
// millisecond. The figures are the medians over the rounds, so one round
// slowed by the rest of a shared machine does not decide them.
import fs from "node:fs";
import { expect, test } from "vitest";
import { median, record } from "./support/bench_results";
import { LodraSession, Profile, lodraBinary, waitFor } from "./support/lodra";

const enabled = process.env.LODRA_E2E_BENCH === "1";

function percentile(sorted: number[], p: number): number {
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}

const rounds = 5;
const callsPerRound = 1000;

type Sample = [start: number, end: number];

// One round's figures, in milliseconds: the exact mean, the estimated median
// and the bound on the 99th percentile.
function roundFigures(samples: Sample[]): { mean: number; p50: number; p99Bound: number } {
  const mean = (samples[samples.length - 1][1] - samples[0][0]) / samples.length;
  const ticks = samples.map(([start, end]) => end - start).sort((a, b) => a - b);
  const p99Bound = Math.round(percentile(ticks, 99)) + 1;
  const perTick = new Map<number, number>();
  for (const [, end] of samples) perTick.set(end, (perTick.get(end) ?? 0) + 1);
  const estimates = samples
    .map(([start, end]) => (end === start ? 1 / (perTick.get(end) ?? 1) : end - start))
    .sort((a, b) => a - b);
  return { mean, p50: percentile(estimates, 50), p99Bound };
}

test.runIf(enabled)("round trip of a no-op command through the bridge", async () => {
  const app = await LodraSession.start();
  try {
    for (const command of ["plugin:app|version", "check_onboarding_status"]) {
      const measured = await app.driver.executeAsyncScript<Sample[][]>(
        `const [command, rounds, calls, done] = arguments;
         const ipc = window.__LODRA_IPC__;
         (async () => {
           for (let i = 0; i < 200; i++) await ipc.invoke(command, {}); // warm up
           const all = [];
           for (let round = 0; round < rounds; round++) {
             const samples = [];
             for (let i = 0; i < calls; i++) {
               const start = performance.now();
               await ipc.invoke(command, {});
               samples.push([start, performance.now()]);
             }
             all.push(samples);
           }
           done(all);
         })().catch((e) => done(String(e)));`,
        command,
        rounds,
        callsPerRound,
      );
      const figures = measured.map(roundFigures);
      const means = figures.map((figure) => figure.mean);
      const p50 = median(figures.map((figure) => figure.p50));
      const p99Bounds = figures.map((figure) => figure.p99Bound);
      console.log(
        `${command}: ${rounds} rounds of ${callsPerRound} calls; means ${means.map((mean) => mean.toFixed(3)).join(", ")} ms, ` +
          `p50 ≈ ${p50.toFixed(3)} ms, p99 ≤ ${median(p99Bounds)} ms`,
      );
      const noOp = command === "plugin:app|version";
      record({ screen: "Shell", what: `${command} round trip, mean of 1,000 calls`, samples: means, target: noOp ? 0.5 : undefined });
      record({ screen: "Shell", what: `${command} round trip, p99 of 1,000 calls (upper bound)`, samples: p99Bounds, target: noOp ? 5 : undefined });
      if (noOp) {
        expect(median(means)).toBeLessThanOrEqual(0.5);
        expect(p50).toBeLessThanOrEqual(0.5);
        expect(median(p99Bounds)).toBeLessThanOrEqual(5);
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

test.runIf(enabled)("first start to the picker's first contentful paint", async () => {
  const figures: number[] = [];
  for (let run = 0; run < 5; run++) {
    const app = await LodraSession.start();
    try {
      await waitFor("the picker", async () => new URL(await app.driver.getCurrentUrl()).pathname === "/picker");
      // The frame's own clock: from the start of its navigation to its first contentful paint.
      const paint = await waitFor("the first paint", () =>
        app.driver.executeScript<number | null>(`
          const paints = performance.getEntriesByType("paint");
          const first = paints.find((p) => p.name === "first-contentful-paint") ?? paints[0];
          return first ? first.startTime : null;`),
      );
      figures.push(paint);
    } finally {
      await app.stop();
    }
  }
  record({ screen: "Shell", what: "first start to the picker's first contentful paint", samples: figures, target: 1000 });
  expect(median(figures)).toBeLessThanOrEqual(1000);
});
