// Figures of the import screen, run by hand (LODRA_E2E_BENCH=1); medians of
// five:
// - a kept review of 500 rows opened ("Pick up where you left off") until its
//   rows are drawn, with a third of them in 60 merchant groups and with all
//   of them sorted;
// - a row's category changed until the frame that paints it, and until its
//   draft is written to local storage;
// - a 20 MiB screenshot pasted: the longest gap between frames until the
//   page has stored and checked the file.
import { expect, test } from "vitest";
import { record } from "./support/bench_results";
import { LodraSession } from "./support/lodra";
import { Screen } from "./support/screens";

const enabled = process.env.LODRA_E2E_BENCH === "1";

/** A kept review of `rows` rows; every `flaggedEvery`-th row needs a look (0: none). */
function draftOf(rows: number, categoryId: number, flaggedEvery = 3): string {
  const flagged = (at: number) => flaggedEvery > 0 && at % flaggedEvery === 0;
  const transactions = Array.from({ length: rows }, (_, at) => ({
    merchant: `Merchant ${at % 60}`,
    amount_cents: 500 + at,
    date: "2026-03-02",
    suggested_category_id: flagged(at) ? null : categoryId,
    confidence: flagged(at) ? 0.4 : 0.9,
    propose_category: null,
  }));
  return JSON.stringify({ version: 1, transactions, unreadable: [], duplicateIndices: [], fieldOverrides: {}, deselected: [], manualEntries: [], savedAt: "" });
}

test.skipIf(!enabled)("import screen figures", { timeout: 300_000 }, async () => {
  const app = await LodraSession.start();
  const screen = new Screen(app);
  try {
    await app.waitForBridge();
    await app.invoke("mark_picker_passed");
    await app.invoke("complete_onboarding");
    const group = (await app.invoke("create_budget_group", { name: "Everyday" })) as { value: { id: number } };
    const category = (await app.invoke("create_budget_category", { group_id: group.value.id, name: "Groceries", target_cents: 100 })) as {
      value: { id: number };
    };
    const other = (await app.invoke("create_budget_category", { group_id: group.value.id, name: "Transport", target_cents: 100 })) as {
      value: { id: number };
    };

    const opened: number[] = [];
    const openedSorted: number[] = [];
    const edits: number[] = [];
    const writes: number[] = [];
    const idleFrames: number[] = [];
    for (let run = 0; run < 10; run++) {
      const allSorted = run % 2 === 1;
      await screen.open("/import", { "lodra:import-draft.v1": draftOf(500, category.value.id, allSorted ? 0 : 3) });
      await screen.waitForText("Pick up where you left off");
      (allSorted ? openedSorted : opened).push(
        await app.driver.executeAsyncScript<number>(`
          const done = arguments[0];
          const button = [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Pick up where you left off");
          const start = performance.now();
          button.click();
          const check = () => document.querySelector("[role=table] [role=row][data-row-index]")
            ? requestAnimationFrame(() => done(performance.now() - start))
            : requestAnimationFrame(check);
          requestAnimationFrame(check);`),
      );
      if (allSorted) continue;
      // The same wait for a frame with nothing changed: what the loaded machine adds to the figure above.
      idleFrames.push(
        await app.driver.executeAsyncScript<number>(`const done = arguments[0]; const start = performance.now(); requestAnimationFrame(() => done(performance.now() - start));`),
      );
      const [paint, written] = await app.driver.executeAsyncScript<[number, number]>(
        `const [value, done] = arguments;
         const select = document.querySelector("[role=table] [role=row][data-row-index] select");
         const start = performance.now();
         Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value").set.call(select, value);
         select.dispatchEvent(new Event("change", { bubbles: true }));
         // The frame that paints the edit, then the draft's write after it.
         requestAnimationFrame(() => {
           const paint = performance.now() - start;
           const check = () => localStorage.getItem("lodra:import-draft.v1").includes('"suggested_category_id":' + value + "}")
             ? done([paint, performance.now() - start])
             : setTimeout(check, 0);
           check();
         });`,
        String(other.value.id),
      );
      edits.push(paint);
      writes.push(written);
    }

    const frames: number[] = [];
    for (let run = 0; run < 5; run++) {
      await screen.open("/import", { "lodra:import-draft.v1": "" });
      await screen.waitForText("Drop your statement here");
      frames.push(
        await app.driver.executeAsyncScript<number>(`
          const done = arguments[0];
          const bytes = new Uint8Array(20 * 1024 * 1024);
          for (let at = 0; at < bytes.length; at += 4096) bytes[at] = at & 255;
          const data = new DataTransfer();
          data.items.add(new File([bytes], "big.png", { type: "image/png" }));
          let last = performance.now();
          let longest = 0;
          const settled = () => /Lodra needs a reading service first|can't read statements|Finding transactions|Reading your statement/.test(document.body.innerText);
          const frame = () => {
            const now = performance.now();
            longest = Math.max(longest, now - last);
            last = now;
            if (settled()) done(longest);
            else requestAnimationFrame(frame);
          };
          requestAnimationFrame(() => {
            last = performance.now();
            document.body.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
            requestAnimationFrame(frame);
          });`),
      );
    }
    record({ screen: "Import", what: "a kept review of 500 rows, a third in 60 merchant groups, opened to its rows drawn", samples: opened, target: 150 });
    record({ screen: "Import", what: "a kept review of 500 sorted rows opened to its rows drawn", samples: openedSorted, target: 150 });
    record({ screen: "Import", what: "a row's category changed, to the frame that paints it", samples: edits, target: 50 });
    record({ screen: "Import", what: "a frame with nothing changed, for comparison", samples: idleFrames });
    record({ screen: "Import", what: "a row's category changed, to its draft written", samples: writes });
    record({ screen: "Import", what: "a 20 MiB pasted picture, longest frame until stored and checked", samples: frames, target: 100 });
    expect(opened).toHaveLength(5);
  } finally {
    await app.stop();
  }
});
