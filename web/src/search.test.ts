import { describe, expect, test } from "vitest";
import {
  monthOfPeriod,
  shiftMonth,
  validateConversationSearch,
  validateGarageSearch,
  validatePickerSearch,
  validateRootSearch,
  validateSettingsSearch,
} from "./search";

describe("search parameters", () => {
  test.each([
    [{ period: "2024-05" }, { period: "2024-05" }],
    [{ period: "2024-12" }, { period: "2024-12" }],
    [{ period: "2024-13" }, {}],
    [{ period: "2024-00" }, {}],
    [{ period: "2024-5" }, {}],
    [{ period: 202405 }, {}],
    [{ period: "24-05" }, {}],
    [{ other: "x" }, {}],
  ])("period %o → %o", (raw, expected) => {
    expect(validateRootSearch(raw)).toEqual(expected);
  });

  test.each([
    [{ from: "switch" }, { from: "switch" }],
    [{ from: "elsewhere" }, {}],
    [{}, {}],
  ])("picker %o → %o", (raw, expected) => expect(validatePickerSearch(raw)).toEqual(expected));

  test.each([
    [{ vehicle: 3 }, { vehicle: 3 }],
    [{ vehicle: "12" }, { vehicle: 12 }],
    [{ vehicle: "car" }, {}],
    [{ vehicle: 1.5 }, {}],
  ])("garage %o → %o", (raw, expected) => expect(validateGarageSearch(raw)).toEqual(expected));

  test.each([
    [{ conversation: 5 }, { conversation: 5 }],
    [{ conversation: "8" }, { conversation: 8 }],
    [{ conversation: 0 }, {}],
    [{ conversation: -2 }, {}],
    [{ conversation: "abc" }, {}],
  ])("conversation %o → %o", (raw, expected) => expect(validateConversationSearch(raw)).toEqual(expected));

  test.each([
    [{ section: "data" }, { section: "data" }],
    [{ section: "nope" }, { section: "general" }],
    [{}, { section: "general" }],
  ])("settings %o → %o", (raw, expected) => expect(validateSettingsSearch(raw)).toEqual(expected));

  test("a month outside 01..12 means the current month", () => {
    const today = new Date(2025, 2, 15);
    expect(monthOfPeriod("2024-13", today)).toEqual({ year: 2025, month: 3 });
    expect(monthOfPeriod(undefined, today)).toEqual({ year: 2025, month: 3 });
    expect(monthOfPeriod("2024-07", today)).toEqual({ year: 2024, month: 7 });
  });

  test.each([
    [{ year: 2024, month: 12 }, 1, { year: 2025, month: 1 }],
    [{ year: 2024, month: 1 }, -1, { year: 2023, month: 12 }],
    [{ year: 2024, month: 6 }, 0, { year: 2024, month: 6 }],
  ])("shiftMonth %o by %i", (from, by, expected) => expect(shiftMonth(from, by)).toEqual(expected));
});
