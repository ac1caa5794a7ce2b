import { describe, expect, test } from "vitest";
import { dateFormat, numberFormat } from "./formatters";

describe("formatters", () => {
  test("one formatter per locale and options, formatting as a new one would", () => {
    const options: Intl.DateTimeFormatOptions = { month: "short", day: "numeric", timeZone: "UTC" };
    const day = new Date(Date.UTC(2026, 2, 5, 12));
    expect(dateFormat("en-CA", options)).toBe(dateFormat("en-CA", { ...options }));
    expect(dateFormat("fr-CA", options)).not.toBe(dateFormat("en-CA", options));
    expect(dateFormat("fr-CA", options).format(day)).toBe(new Intl.DateTimeFormat("fr-CA", options).format(day));
    expect(numberFormat("en-CA", { style: "percent" })).not.toBe(numberFormat("en-CA"));
    expect(numberFormat("en-CA").format(12345)).toBe("12,345");
  });
});
