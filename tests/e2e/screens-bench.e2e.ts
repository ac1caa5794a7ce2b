// Figures of Today, Transactions, Where to put your money and Projects on
// generated profiles, run by hand
// (LODRA_E2E_BENCH=1, with build/lodra_write_profile built):
// - first paint of each screen with all its figures, from an in-page
//   navigation, and of Today just after the profile opens; median of five;
// - a month of about 2,000 expenses: rows drawn after the reply, a search
//   keystroke and a sort to paint, scrolling without blank rows;
// - each Insights screen, the car dashboard over 50 vehicles and the garage
//   on the vehicle with 2,000 service logs.
// (Each read once per visit is checked on the mock bridge, where every call
// is seen; the shell's bridge object cannot be wrapped.)
import { expect, test } from "vitest";
import { record } from "./support/bench_results";
import type { LodraSession } from "./support/lodra";
import { BenchSession } from "./support/bench_session";
import { currentMonth, reply, type Screen } from "./support/screens";

const enabled = process.env.LODRA_E2E_BENCH === "1";
const { year, month, period } = currentMonth();

async function openGenerated(args: string[]): Promise<{ app: LodraSession; screen: Screen }> {
  const bench = await BenchSession.open(args);
  return { app: bench.app, screen: bench.screen };
}

/**
 * Clicks the link named `name` (its text, or its address when `name` starts
 * with "/") and waits, frame by frame, until the
 * main area has its heading, no loading placeholder and (optionally) a
 * selector present, at the expected path; gives back the milliseconds from
 * the click.
 */
async function navigate(app: LodraSession, name: string, pathname: string, ready = ""): Promise<number> {
  return app.driver.executeAsyncScript<number>(
    `const [name, pathname, ready, done] = arguments;
     const findLink = () => [...document.querySelectorAll("a")].find((a) => (name.startsWith("/") ? a.getAttribute("href") === name : a.textContent.trim() === name));
     const go = () => {
       const link = findLink();
       if (!link || document.querySelector('main [role=status][aria-label]')) return requestAnimationFrame(go);
       const start = performance.now();
       link.click();
       const check = () => {
         const main = document.querySelector("main") ?? document.body;
         const loaded = location.pathname === pathname && main.querySelector("[data-surface-heading]") && !main.querySelector('[role=status][aria-label]') && (!ready || main.querySelector(ready));
         if (loaded) done(performance.now() - start);
         else requestAnimationFrame(check);
       };
       requestAnimationFrame(check);
     };
     go();`,
    name,
    pathname,
    ready,
  );
}

test.runIf(enabled)("first paint of Today and Transactions on the 100k profile", async () => {
  const { app, screen } = await openGenerated([]);
  try {
    // Today just after a profile opens: from choosing it in the picker to every card filled.
    const afterOpen: number[] = [];
    for (let round = 0; round < 5; round++) {
      await screen.open("/picker?from=switch");
      afterOpen.push(
        await app.driver.executeAsyncScript<number>(
          `const done = arguments[0];
           const pick = () => [...document.querySelectorAll("main button, button")].find((b) => b.textContent.includes("Default"));
           const wait = () => {
             const card = pick();
             if (!card) return requestAnimationFrame(wait);
             const start = performance.now();
             card.click();
             const check = () => {
               const main = document.querySelector("main");
               if (location.pathname === "/" && main?.querySelector("[data-surface-heading]") && !main.querySelector('[role=status][aria-label]')) done(performance.now() - start);
               else requestAnimationFrame(check);
             };
             requestAnimationFrame(check);
           };
           wait();`,
        ),
      );
    }
    record({ screen: "Today", what: "from choosing the profile in the picker to every card filled", samples: afterOpen });
    // Each screen from a navigation inside the page, every read cold (the page
    // was reloaded on another screen first).
    const today: number[] = [];
    const transactions: number[] = [];
    for (let round = 0; round < 5; round++) {
      await screen.open(`/spending/budget?period=${period}`);
      today.push(await navigate(app, "Today", "/"));
      await screen.open(`/spending/budget?period=${period}`);
      transactions.push(await navigate(app, "Transactions", "/spending/transactions", "[role=table] [aria-rowindex='2']"));
    }
    record({ screen: "Today", what: "navigation to first paint of its figures", samples: today, target: 300 });
    record({ screen: "Transactions", what: "navigation to first paint of its figures", samples: transactions, target: 300 });
  } finally {
    await app.stop();
  }
});

test.runIf(enabled)("a month of about 2,000 expenses", async () => {
  // The month ends with the data, so the current month holds its full share.
  const lastDay = new Date(year, month, 0).getDate();
  const { app, screen } = await openGenerated(["--years", "1", "--expenses", "24000", "--last-day", `${period}-${lastDay}`]);
  try {
    const reply = await app.driver.executeAsyncScript<{ ms: number; rows: number }>(
      `const [year, month, done] = arguments;
       const start = performance.now();
       window.__LODRA_IPC__.invoke("get_expenses", { year, month }).then((rows) => done({ ms: performance.now() - start, rows: rows.length }));`,
      year,
      month,
    );
    record({ screen: "Transactions", what: `get_expenses of ${reply.rows} rows through the bridge`, samples: [reply.ms] });
    const firsts: number[] = [];
    for (let round = 0; round < 5; round++) {
      await screen.open(`/spending/budget?period=${period}`);
      firsts.push(await navigate(app, "Transactions", "/spending/transactions", "[role=table] [aria-rowindex='2']"));
    }
    record({ screen: "Transactions", what: `a month of ${reply.rows} rows, navigation to rows drawn`, samples: firsts, target: 150 });

    const typing: number[] = [];
    const sorting: number[] = [];
    for (let round = 0; round < 5; round++) {
      typing.push(
        await app.driver.executeAsyncScript<number>(
          `const [text, done] = arguments;
           const field = document.querySelector("input[type=search]");
           const before = document.querySelector("[role=table]")?.getAttribute("aria-rowcount");
           const start = performance.now();
           Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(field, text);
           field.dispatchEvent(new Event("input", { bubbles: true }));
           const check = () => {
             const now = document.querySelector("[role=table]")?.getAttribute("aria-rowcount");
             if (now !== before || !document.querySelector("[role=table]")) requestAnimationFrame(() => done(performance.now() - start));
             else requestAnimationFrame(check);
           };
           check();`,
          round % 2 === 0 ? "a" : "",
        ),
      );
      sorting.push(
        await app.driver.executeAsyncScript<number>(
          `const done = arguments[0];
           const header = [...document.querySelectorAll("[role=columnheader] button")].find((b) => b.textContent.startsWith("Amount"));
           const first = () => document.querySelector("[role=row][aria-rowindex='2']")?.textContent;
           const before = first();
           const start = performance.now();
           header.click();
           const check = () => (first() !== before ? requestAnimationFrame(() => done(performance.now() - start)) : requestAnimationFrame(check));
           check();`,
        ),
      );
    }
    record({ screen: "Transactions", what: `a search keystroke to paint, ${reply.rows} rows`, samples: typing, target: 50 });
    record({ screen: "Transactions", what: `a sort to paint, ${reply.rows} rows`, samples: sorting });

    const blanks = await app.driver.executeAsyncScript<number>(
      `const done = arguments[0];
       const area = document.querySelector("[data-virtual-scroll]");
       let blank = 0, step = 0;
       const tick = () => {
         const rows = [...area.querySelectorAll("[role=row]")].map((row) => row.getBoundingClientRect());
         const box = area.getBoundingClientRect();
         const top = Math.min(...rows.map((r) => r.top)), bottom = Math.max(...rows.map((r) => r.bottom));
         if (top > box.top + 1 || bottom < Math.min(box.bottom, box.top + area.scrollHeight - area.scrollTop) - 1) blank++;
         if (++step > 120) return done(blank);
         area.scrollTop += 400;
         requestAnimationFrame(tick);
       };
       tick();`,
    );
    record({ screen: "Transactions", what: "frames with a blank stretch, scrolling 120 × 400 px", samples: [blanks], target: 0, unit: "frames" });
    expect(blanks).toBe(0);
  } finally {
    await app.stop();
  }
});

test.runIf(enabled)("first paint of Where to put your money on the 100k profile", async () => {
  const bench = await BenchSession.open();
  try {
    const plan: number[] = [];
    for (let round = 0; round < 5; round++) {
      plan.push(
        await bench.round(async (app, screen) => {
          await screen.open("/wealth/accounts");
          return navigate(app, "Where to put your money", "/wealth/where-to-put-your-money", "[role=meter]");
        }),
      );
    }
    const app = bench.app;
    // The screen's two reads on their own, to tell the core's time from the page's.
    const replyTime = (command: string) =>
      app.driver.executeAsyncScript<number>(
        `const [command, done] = arguments;
         const start = performance.now();
         window.__LODRA_IPC__.invoke(command, {}).then(() => done(performance.now() - start), () => done(performance.now() - start));`,
        command,
      );
    const detail: number[] = [];
    const tfsa: number[] = [];
    for (let round = 0; round < 5; round++) {
      detail.push(await replyTime("get_financial_health_detail"));
      tfsa.push(await replyTime("get_tfsa_accumulated_limit"));
    }
    record({ screen: "Where to put your money", what: "navigation to first paint of its figures", samples: plan, target: 300 });
    record({ screen: "Where to put your money", what: "get_financial_health_detail through the bridge", samples: detail });
    record({ screen: "Where to put your money", what: "get_tfsa_accumulated_limit through the bridge", samples: tfsa });
  } finally {
    await bench.stop();
  }
});

test.runIf(enabled)("Projects on the 100k profile: first paint, a move among 50 goals, 2,000 contributions", async () => {
  const bench = await BenchSession.open();
  try {
    const paint: number[] = [];
    for (let round = 0; round < 5; round++) {
      paint.push(
        await bench.round(async (app, screen) => {
          await screen.open("/wealth/accounts");
          return navigate(app, "Projects", "/wealth/projects", "li[data-project-id] [data-move]");
        }),
      );
    }
    record({ screen: "Projects", what: "navigation to first paint of its figures", samples: paint, target: 300 });
    const moves: number[] = [];
    for (let round = 0; round < 5; round++) {
      moves.push(
        await bench.round(async (app, screen) => {
          if ((await screen.path()) !== "/wealth/projects") await screen.open("/wealth/projects");
          return app.driver.executeAsyncScript<number>(
          `const done = arguments[arguments.length - 1];
           const ids = () => [...document.querySelectorAll("li[data-project-id]")].map((row) => row.dataset.projectId).join();
           const wait = () => {
             const button = document.querySelector('li[data-project-id] button[data-move="down"]');
             if (!button || button.getAttribute("aria-disabled")) return requestAnimationFrame(wait);
             const before = ids();
             const start = performance.now();
             button.click();
             const check = () => (ids() !== before ? requestAnimationFrame(() => done(performance.now() - start)) : requestAnimationFrame(check));
             check();
           };
           try { wait(); } catch (error) { done(String(error)); }`,
          );
        }),
      );
    }
    const app = bench.app;
    record({ screen: "Projects", what: "moving one of 50 goals to paint", samples: moves, target: 50 });
    const history = await app.driver.executeAsyncScript<number>(
      `const done = arguments[arguments.length - 1];
       const rows = () => document.querySelectorAll("[aria-label='Contribution history'] [role=row]").length;
       const toggle = [...document.querySelectorAll("button[aria-expanded]")].find((b) => b.getAttribute("aria-label")?.startsWith("Show details for"));
       const start = performance.now();
       toggle.click();
       const check = () => (rows() > 1 ? requestAnimationFrame(() => done(performance.now() - start)) : requestAnimationFrame(check));
       check();`,
    );
    record({ screen: "Projects", what: "the first goal's 2,000 contributions drawn after expanding", samples: [history] });
  } finally {
    await bench.stop();
  }
});

/** A screen reached by a link from another screen, after a reload there so its reads are cold. */
interface Visit {
  name: string;
  from: string;
  link: string;
  pathname: string;
  ready?: string;
}

/** Each visit's first paint with all its figures, median of five, on a fresh 100k profile. */
async function timeVisits(visits: Visit[], describe: (app: LodraSession) => Promise<string>): Promise<void> {
  const bench = await BenchSession.open();
  try {
    console.log(await describe(bench.app));
    const timings = visits.map(() => [] as number[]);
    for (let round = 0; round < 5; round++) {
      const figures = await bench.round(async (app, screen) => {
        const times: number[] = [];
        for (const visit of visits) {
          await screen.open(visit.from);
          times.push(await navigate(app, visit.link, visit.pathname, visit.ready));
        }
        return times;
      });
      figures.forEach((figure, index) => timings[index].push(figure));
    }
    visits.forEach((visit, index) => record({ screen: visit.name, what: "navigation to first paint of its figures", samples: timings[index], target: 300 }));
  } finally {
    await bench.stop();
  }
}

test.runIf(enabled)("Insights screens on the 100k profile", { timeout: 300_000 }, async () => {
  await timeVisits(
    [
      { name: "Spending trends", from: "/insights/year-summary", link: "Spending trends", pathname: "/insights/trends" },
      { name: "Year summary", from: "/insights/trends", link: "Year summary", pathname: "/insights/year-summary" },
      { name: "Projection", from: "/insights/trends", link: "Projection", pathname: "/insights/projection" },
      { name: "Retirement", from: "/insights/trends", link: "Retirement", pathname: "/insights/retirement" },
    ],
    async (app) => `profile: ${(await reply<{ category_compare: unknown[] }>(app, "get_spending_trends", { months: 12 })).category_compare.length} categories in the 12-month trends`,
  );
});

test.runIf(enabled)("the car dashboard over 50 vehicles and the garage on 2,000 service logs", { timeout: 300_000 }, async () => {
  await timeVisits(
    [
      { name: "Car dashboard", from: "/insights/trends", link: "/car", pathname: "/car", ready: "ul li[aria-label]" },
      { name: "Garage", from: "/car", link: "/car/garage", pathname: "/car/garage", ready: "[role=table] [aria-rowindex='2']" },
    ],
    async (app) => {
      const vehicles = await reply<{ id: number }[]>(app, "get_vehicles");
      const logs = await reply<unknown[]>(app, "get_service_history", { vehicle_id: vehicles[0].id });
      return `profile: ${vehicles.length} vehicles; the garage's first vehicle has ${logs.length} service logs`;
    },
  );
});
