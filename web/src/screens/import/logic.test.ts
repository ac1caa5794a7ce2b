import { describe, expect, test } from "vitest";
import { parseDraft, readResult } from "./draft";
import { importStep, START, type ImportStep, type ReadFailure } from "./flow";
import { base64Of, clipboardPictures, droppedPath, MAX_STATEMENT_BYTES, pastedImage, sliceEncoded } from "./paste";
import {
  addCount,
  blockingReason,
  confirmRows,
  editManualEntry,
  editRow,
  flaggedGroups,
  isSorted,
  reviewOf,
  reviewRows,
  selectedTotal,
  setTicked,
  type ReadTransaction,
} from "./review";

const row = (merchant: string, confidence: number, extra: Partial<ReadTransaction> = {}): ReadTransaction => ({
  merchant,
  amount_cents: 1000,
  date: "2026-03-02",
  suggested_category_id: confidence >= 0.8 ? 5 : null,
  confidence,
  propose_category: null,
  ...extra,
});

const reading: ImportStep = { kind: "reading", filePath: "/s.pdf", fileName: "s.pdf", stage: null, message: null, slow: false };
const typed: ReadFailure = { message: "No reading service", type: "not_configured", typed: true };
const plain: ReadFailure = { message: "Import failed", typed: false };
const result = { transactions: [row("Cafe", 0.9)], unreadable: [], duplicate_indices: [] };

describe("the import's steps", () => {
  test.each<[string, ImportStep, Parameters<typeof importStep>[1][], ImportStep["kind"]]>([
    ["a result after the page stopped waiting still opens the review", reading, [{ type: "stopWaiting" }, { type: "complete", result }], "review"],
    ["a result while choosing is someone else's", START, [{ type: "complete", result }], "choose"],
    ["progress while choosing changes nothing", START, [{ type: "progress", stage: "extracting", message: null }], "choose"],
    ["the clock stops only a reading", START, [{ type: "stopWaiting" }], "choose"],
    ["a failure after the review opened is ignored", reading, [{ type: "complete", result }, { type: "failed", failure: plain }], "review"],
  ])("%s", (_, start, actions, kind) => {
    expect(actions.reduce(importStep, start).kind).toBe(kind);
  });

  test("a typed rejection is never overwritten by a later event, and replaces an earlier one", () => {
    const typedFirst = [{ type: "failed", failure: typed }, { type: "failed", failure: plain }] as const;
    expect(typedFirst.reduce(importStep, reading)).toMatchObject({ kind: "failed", failure: typed });
    const eventFirst = [{ type: "failed", failure: plain }, { type: "failed", failure: typed }] as const;
    expect(eventFirst.reduce(importStep, reading)).toMatchObject({ kind: "failed", failure: typed });
  });

  test("a stage never goes back when events arrive out of order", () => {
    const after = [
      { type: "progress", stage: "categorizing", message: "Sorting" },
      { type: "progress", stage: "extracting", message: "late" },
    ] as const;
    expect(after.reduce(importStep, reading)).toMatchObject({ stage: "categorizing", message: "Sorting" });
  });
});

describe("the review", () => {
  test("0.8 is sorted, 0.79 is not", () => {
    expect([isSorted(row("a", 0.8)), isSorted(row("a", 0.79))]).toEqual([true, false]);
  });

  test("rows that need a look group by trimmed, lower-cased merchant in order of appearance", () => {
    const review = reviewOf({
      transactions: [row(" Uber ", 0.2), row("Cafe", 0.95), row("Metro", 0.5), row("UBER", 0.1)],
      unreadable: [],
      duplicate_indices: [],
    });
    expect(flaggedGroups(reviewRows(review)).map((group) => [group.merchant, group.rows.map((r) => r.index)])).toEqual([
      ["Uber", [0, 3]],
      ["Metro", [2]],
    ]);
  });

  test("a row whose merchant is edited stays in the group of the merchant as read", () => {
    const review = reviewOf({ transactions: [row("Uber", 0.2), row("Metro", 0.5), row("uber", 0.1)], unreadable: [], duplicate_indices: [] });
    const edited = { ...review, fieldOverrides: { "0": { merchant: "M" } } };
    expect(flaggedGroups(reviewRows(edited)).map((group) => [group.merchant, group.rows.map((r) => [r.index, r.merchant])])).toEqual([
      ["Uber", [[0, "M"], [2, "uber"]]],
      ["Metro", [[1, "Metro"]]],
    ]);
  });

  test("likely duplicates start unticked; positions out of range are dropped", () => {
    const review = reviewOf({ transactions: [row("a", 0.9), row("b", 0.9)], unreadable: [], duplicate_indices: [1, 7, -1] });
    expect(reviewRows(review).map((r) => [r.ticked, r.duplicate])).toEqual([
      [true, false],
      [false, true],
    ]);
  });

  const base = reviewOf({
    transactions: [row("Cafe", 0.9), row("Uber", 0.3)],
    unreadable: ["?? 12.00"],
    duplicate_indices: [],
  });
  const categorised = editRow(base, 1, { suggested_category_id: 7 });
  test.each([
    ["a kept row without a category", base, "category"],
    ["a date without padding", editRow(categorised, 0, { date: "2026-2-3" }), "date"],
    ["category before date", editRow(base, 0, { date: "2026-2-3" }), "category"],
    ["a typed line with a merchant but no amount", editManualEntry(categorised, 0, { merchant: "Shop" }), "manual"],
    ["nothing kept", setTicked(categorised, [0, 1], false), "empty"],
    ["a line without a merchant is skipped", categorised, null],
    ["a leftover bad date on an unticked row does not block", editRow(setTicked(categorised, [0], false), 0, { date: "x" }), null],
  ] as const)("blocking: %s", (_, review, reason) => {
    expect(blockingReason(review)).toBe(reason);
  });

  test("what is sent: kept rows with their edits and the reading's own suggestion, then the complete typed lines", () => {
    const filled = editManualEntry(editRow(categorised, 0, { merchant: " Café ", amount_cents: 1234 }), 0, {
      merchant: "Shop",
      amount_cents: 1200,
      budget_category_id: 9,
      date: "2026-03-05",
    });
    expect(addCount(filled)).toBe(3);
    expect(selectedTotal(filled)).toBe(1234 + 1000 + 1200);
    expect(confirmRows(filled)).toEqual([
      { merchant: "Café", amount_cents: 1234, budget_category_id: 5, date: "2026-03-02", original_suggested_category_id: 5 },
      { merchant: "Uber", amount_cents: 1000, budget_category_id: 7, date: "2026-03-02", original_suggested_category_id: null },
      { merchant: "Shop", amount_cents: 1200, budget_category_id: 9, date: "2026-03-05", original_suggested_category_id: null },
    ]);
  });
});

describe("the kept draft", () => {
  const review = editRow(setTicked(reviewOf({ ...result, unreadable: ["line"] }), [0], false), 0, { merchant: "Edited" });
  const stored = { version: 1, ...review, savedAt: "2026-03-01T00:00:00.000Z" };

  test("round trip", () => {
    expect(parseDraft(JSON.stringify(stored))).toEqual(stored);
  });

  test.each([
    ["not JSON", "{not json"],
    ["not an object", "[1,2]"],
    ["version 2", JSON.stringify({ ...stored, version: 2 })],
    ["no transactions", JSON.stringify({ ...stored, transactions: undefined })],
    ["a transaction that is not one", JSON.stringify({ ...stored, transactions: [{ merchant: 3 }] })],
    ["nothing stored", null],
  ])("ignored: %s", (_, text) => {
    expect(parseDraft(text)).toBeNull();
  });

  test("edits and ticks of positions that do not exist are dropped; typed lines follow the unreadable ones", () => {
    const odd = { ...stored, fieldOverrides: { "0": { date: "2026-2-3" }, "4": { merchant: "x" }, "01": {} }, deselected: [0, 9], manualEntries: [] };
    const draft = parseDraft(JSON.stringify(odd))!;
    expect(draft.fieldOverrides).toEqual({ "0": { date: "2026-2-3" } });
    expect(draft.deselected).toEqual([0]);
    expect(draft.manualEntries).toEqual([{ merchant: "", amount_cents: 0, budget_category_id: null, date: "" }]);
  });

  test("an event payload that is not a reading is not one", () => {
    expect(readResult({ transactions: "many" })).toBeNull();
    expect(readResult({ transactions: [row("a", 0.5)], duplicate_indices: [0, 3] })).toMatchObject({ duplicate_indices: [0], unreadable: [] });
  });
});

describe("pasting and dropping", () => {
  const item = (type: string, size = 10, kind = "file") => ({ kind, type, getAsFile: () => new Blob([new Uint8Array(size)], { type }) });
  test.each([
    ["nothing", [], "noImage"],
    ["only text", [item("text/plain", 3, "string")], "noImage"],
    ["a GIF", [item("image/gif")], "unsupported"],
    ["21 MiB", [item("image/png", 21 * 1024 * 1024)], "tooLarge"],
  ] as const)("refused before any command: %s", (_, items, refusal) => {
    expect(pastedImage(items)).toEqual({ ok: false, refusal });
  });

  test.each([
    ["image/png", "png"],
    ["image/jpeg", "jpg"],
    ["image/jpg", "jpg"],
  ])("%s is sent as %s, up to exactly 20 MiB", (type, extension) => {
    expect(pastedImage([item(type, MAX_STATEMENT_BYTES)])).toMatchObject({ ok: true, extension });
  });

  test("the clipboard's pictures are read as paste items; no API or a refusal gives none", async () => {
    const png = new Blob([new Uint8Array(4)], { type: "image/png" });
    const clipboard = {
      read: async () => [
        { types: ["text/plain"], getType: async () => new Blob(["x"]) },
        { types: ["text/html", "image/png"], getType: async (type: string) => (type === "image/png" ? png : new Blob()) },
      ],
    };
    const pictures = await clipboardPictures(clipboard);
    expect(pictures.map(({ kind, type }) => ({ kind, type }))).toEqual([{ kind: "file", type: "image/png" }]);
    expect(pictures[0].getAsFile()).toBe(png);
    expect(pastedImage(pictures)).toMatchObject({ ok: true, extension: "png" });
    expect(await clipboardPictures(undefined)).toEqual([]);
    expect(await clipboardPictures({ read: () => Promise.reject(new DOMException("denied", "NotAllowedError")) })).toEqual([]);
  });

  test.each([0, 1, 98_303, 98_304, 98_305, 300_001, 786_431, 786_432, 786_433, 2_000_000])(
    "the Base64 text of %i bytes, given whole or as a file read in parts, equals a one-piece encoding",
    async (length) => {
      const bytes = Uint8Array.from({ length }, (_, at) => (at * 7919) % 256);
      const expected = Buffer.from(bytes).toString("base64");
      expect(await base64Of(bytes)).toBe(expected);
      expect(await base64Of(new Blob([bytes]))).toBe(expected);
    },
  );

  test("the encoding without the engine's own Base64 gives the same text", () => {
    const bytes = Uint8Array.from({ length: 98_305 }, (_, at) => (at * 31) % 256);
    expect(sliceEncoded(bytes)).toBe(Buffer.from(bytes).toString("base64"));
  });

  test("a dropped file's path comes from the shell or a local file link; otherwise there is none", () => {
    const drop = (files: unknown[], uris = "") => ({ files, getData: () => uris }) as unknown as DataTransfer;
    expect(droppedPath(drop([{ path: "/home/a/s.pdf" }]))).toBe("/home/a/s.pdf");
    expect(droppedPath(drop([], "# comment\nfile:///home/a/my%20statement.pdf"))).toBe("/home/a/my statement.pdf");
    expect(droppedPath(drop([{}], "https://example.com/s.pdf"))).toBeNull();
    expect(droppedPath(drop([], "file://server/share/s.pdf"))).toBeNull();
  });
});
