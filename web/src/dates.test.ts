import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { defaultDateInMonth, formatIsoDate, formatMonthYear, isoDate, parseIsoDate, parseUtcTimestamp, todayIso } from "./dates";

// West of UTC, where a date read as midnight UTC would show the day before.
const saved = process.env.TZ;
beforeAll(() => {
  process.env.TZ = "America/Vancouver";
});
afterAll(() => {
  process.env.TZ = saved;
});

describe("calendar dates", () => {
  test("the zone is really west of UTC", () => {
    expect(new Date(Date.UTC(2026, 0, 1)).getDate()).toBe(31);
  });

  test.each([
    ["2026-03-01", { year: 2026, month: 3, day: 1 }],
    ["2024-02-29", { year: 2024, month: 2, day: 29 }],
    ["2025-02-29", null],
    ["2026-13-01", null],
    ["2026-00-10", null],
    ["2026-3-1", null],
    ["not a date", null],
  ])("parse %s", (text, expected) => expect(parseIsoDate(text)).toEqual(expected));

  test.each([
    ["2026-01-01", "en", "monthDayYear", "Jan 1, 2026"],
    ["2026-03-01", "en", "monthDay", "Mar 1"],
    ["2026-03-01", "fr", "monthDayYear", "1 mars 2026"],
    ["2026-12-31", "en", "monthDayYear", "Dec 31, 2026"],
    ["garbage", "en", "monthDay", "garbage"],
  ] as const)("%s in %s (%s) is %s", (text, language, style, expected) => {
    expect(formatIsoDate(text, language, style)).toBe(expected);
  });

  test("month names never slip to the previous month", () => {
    expect(formatMonthYear(2026, 3, "en")).toBe("March 2026");
    expect(formatMonthYear(2026, 1, "fr")).toBe("janvier 2026");
  });

  test("today is the local calendar day, even when UTC is already tomorrow", () => {
    // 20:00 in Vancouver on Jan 31 is Feb 1 in UTC.
    const evening = new Date(Date.UTC(2026, 1, 1, 4, 0));
    expect(todayIso(evening)).toBe("2026-01-31");
    expect(defaultDateInMonth(2026, 1, evening)).toBe("2026-01-31");
    expect(defaultDateInMonth(2026, 3, evening)).toBe("2026-03-01");
  });

  test("round trip", () => expect(isoDate({ year: 987, month: 4, day: 9 })).toBe("0987-04-09"));

  test.each([
    ["2026-03-01T05:30:00Z", Date.UTC(2026, 2, 1, 5, 30)],
    ["2026-03-01 05:30:00", Date.UTC(2026, 2, 1, 5, 30)],
    ["2026-03-01T05:30:00+00:00", Date.UTC(2026, 2, 1, 5, 30)],
    ["yesterday", null],
  ])("timestamp %s is UTC", (text, expected) => expect(parseUtcTimestamp(text)?.getTime() ?? null).toBe(expected));
});
