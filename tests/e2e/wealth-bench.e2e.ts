// Figures of Accounts, What you own and Net worth on the generated 100k
// profile (ten years of daily snapshots), run by hand (LODRA_E2E_BENCH=1,
// with build/lodra_write_profile built), median of five:
// - first paint of each screen with all its figures, from a tab click on a
//   screen that reads nothing;
// - Net worth's ALL period (every snapshot in its table) and a switch of
//   period, from the tab's click to the new snapshots drawn.
import { expect, test } from "vitest";
import { record } from "./support/bench_results";
import { BenchSession } from "./support/bench_session";
import type { LodraSession } from "./support/lodra";
import { reply, type Screen } from "./support/screens";

const enabled = process.env.LODRA_E2E_BENCH === "1";

/** What "painted" means: this many table rows, in the main table or in the snapshots' table. */
interface Ready {
  table: "main" | "snapshots";
  rows: number;
}

/**
 * Clicks the link or tab named `name`, then waits frame by frame until the
 * table has its rows and no loading placeholder is left in the main area;
 * gives back the milliseconds from the click.
 */
function timeClick(app: LodraSession, name: string, ready: Ready): Promise<number> {
  return app.driver.executeAsyncScript<number>(
    `const [name, ready, done] = arguments;
     const isReady = () => {
       if (ready.table === "main") return document.querySelectorAll("main tbody th[scope=row]").length === ready.rows;
       const table = [...document.querySelectorAll("table")].find((t) => t.caption?.textContent === "Net worth at each snapshot");
       return table?.tBodies[0].rows.length === ready.rows;
     };
     const find = () => [...document.querySelectorAll("a, [role=tab]")].find((element) => element.textContent.trim() === name);
     const go = () => {
       // Only once the page has drawn its screen: a link clicked before the
       // router listens would load the whole page again.
       const target = document.querySelector("main [data-surface-heading]") && find();
       if (!target) return requestAnimationFrame(go);
       const start = performance.now();
       target.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
       target.click();
       const check = () => {
         const main = document.querySelector("main");
         if (main && !main.querySelector('[role=status][aria-label]') && isReady()) done(performance.now() - start);
         else requestAnimationFrame(check);
       };
       requestAnimationFrame(check);
     };
     go();`,
    name,
    ready,
  );
}

const snapshotRows = (rows: number): Ready => ({ table: "snapshots", rows });

test.runIf(enabled)("first paint of the wealth screens and Net worth's periods on the 100k profile", { timeout: 300_000 }, async () => {
  const bench = await BenchSession.open();
  try {
    const call = <T>(command: string, args: Record<string, unknown> = {}) => reply<T>(bench.app, command, args);
    const accounts = await call<unknown[]>("get_accounts");
    const assets = await call<unknown[]>("get_assets");
    const history = {
      "1y": (await call<unknown[]>("get_net_worth_history", { period: "1y" })).length,
      "6m": (await call<unknown[]>("get_net_worth_history", { period: "6m" })).length,
      all: (await call<unknown[]>("get_net_worth_history", { period: "all" })).length,
    };
    console.log(`profile: ${accounts.length} accounts, ${assets.length} assets, snapshots 6m ${history["6m"]} / 1y ${history["1y"]} / all ${history.all}`);
    expect(history.all).toBeGreaterThan(3000);

    const firsts: Record<string, number[]> = { Accounts: [], "What you own": [], "Net worth": [] };
    const ready: Record<string, Ready> = {
      Accounts: { table: "main", rows: accounts.length },
      "What you own": { table: "main", rows: assets.length },
      "Net worth": snapshotRows(history["1y"]),
    };
    const all: number[] = [];
    const switches: number[] = [];
    for (let round = 0; round < 5; round++) {
      for (const name of Object.keys(firsts)) {
        // A reload on a screen that reads nothing, so every read is cold.
        firsts[name].push(
          await bench.round(async (app, screen) => {
            await screen.open("/wealth/where-to-put-your-money");
            return timeClick(app, name, ready[name]);
          }),
        );
      }
    }
    // The periods are switched on Net worth (opened again after a new session).
    const onNetWorth = async (screen: Screen) => {
      if ((await screen.path()) !== "/wealth/net-worth") await screen.open("/wealth/net-worth");
    };
    for (let round = 0; round < 5; round++) {
      switches.push(
        await bench.round(async (app, screen) => {
          await onNetWorth(screen);
          await timeClick(app, "1Y", snapshotRows(history["1y"]));
          return timeClick(app, "6M", snapshotRows(history["6m"]));
        }),
      );
    }
    for (let round = 0; round < 5; round++) {
      all.push(
        await bench.round(async (app, screen) => {
          await onNetWorth(screen);
          await timeClick(app, "1Y", snapshotRows(history["1y"]));
          return timeClick(app, "ALL", snapshotRows(history.all));
        }),
      );
    }
    for (const [name, values] of Object.entries(firsts)) {
      record({ screen: name, what: "navigation to first paint of its figures", samples: values, target: 300 });
    }
    record({ screen: "Net worth", what: `ALL, tab click to all ${history.all} snapshots drawn`, samples: all, target: 300 });
    record({ screen: "Net worth", what: "1Y → 6M once both were read, tab click to the new snapshots drawn", samples: switches, target: 100 });
  } finally {
    await bench.stop();
  }
});
