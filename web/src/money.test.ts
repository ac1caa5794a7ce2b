import { describe, expect, test } from "vitest";
import {
  decimalText,
  formatCents,
  groupedAmountText,
  maskDigits,
  MAX_AMOUNT_CENTS,
  parseAmountText,
  plainAmountText,
  sanitizeAmountText,
} from "./money";

// French groups with a narrow no-break space and puts the symbol after a no-break space.
const nb = (text: string) => text.replace(/[\u202f\u00a0]/g, " ");

describe("formatCents", () => {
  test.each([
    ["en", 123456, {}, "$1,234.56"],
    ["fr", 123456, {}, "1 234,56 $"],
    ["en", -5, {}, "-$0.05"],
    ["fr", -123400, {}, "-1 234,00 $"],
    ["en", 0, {}, "$0.00"],
    ["en", 1200, { sign: "change" }, "+$12.00"],
    ["fr", 1200, { sign: "change" }, "+12,00 $"],
    ["en", -1200, { sign: "change" }, "-$12.00"],
    ["en", 0, { sign: "change" }, "$0.00"],
    // Any currency but CAD is followed by its code: "$" alone would read as CAD.
    ["en", 500, { currency: "USD" }, "$5.00 USD"],
    ["fr", 500, { currency: "USD" }, "5,00 $ USD"],
    ["en", -500, { currency: "USD", sign: "change" }, "-$5.00 USD"],
    ["en", 500, { currency: "USD", withCode: false }, "$5.00"],
    ["en", 500, { currency: "CAD" }, "$5.00"],
    ["en", 500, { withCode: true }, "$5.00 CAD"],
    ["en", MAX_AMOUNT_CENTS, {}, "$90,071,992,547,409.91"],
    ["en", -MAX_AMOUNT_CENTS, {}, "-$90,071,992,547,409.91"],
  ] as const)("%s %i %o → %s", (language, cents, options, expected) => {
    expect(nb(formatCents(cents, language, options))).toBe(expected);
  });

  test.each([
    [0, "0.00"],
    [5, "0.05"],
    [-5, "-0.05"],
    [123456, "1234.56"],
    [MAX_AMOUNT_CENTS, "90071992547409.91"],
  ])("decimalText(%i) = %s", (cents, expected) => expect(decimalText(cents)).toBe(expected));
});

describe("masking", () => {
  test.each([
    ["$1,234.56", "$•,•••.••"],
    ["-$0.05", "-$•.••"],
    ["+12,00 $", "+••,•• $"],
  ])("%s → %s", (text, expected) => expect(maskDigits(text)).toBe(expected));
});

describe("typing an amount", () => {
  test.each([
    ["12.34", "12.34"],
    ["1..2.345", "1.23"],
    ["abc", ""],
    ["1a2b", "12"],
    [".", "."],
    ["12.345", "12.34"],
    ["$1,000.5", "1000.5"],
    ["-4", "4"],
  ])("sanitize %s → %s", (typed, kept) => expect(sanitizeAmountText(typed)).toBe(kept));

  test.each([
    ["1..2.345", 123],
    [".", 0],
    ["", 0],
    ["0", 0],
    ["0.1", 10],
    ["19.99", 1999],
    // 0.29 × 100 is 28.999… in binary: the digits are read, not multiplied.
    ["0.29", 29],
    ["90071992547409.91", MAX_AMOUNT_CENTS],
  ])("parse %s → %i cents", (typed, cents) => expect(parseAmountText(typed)).toEqual({ ok: true, cents }));

  test.each(["90071992547409.92", "100000000000000", "99999999999999999999"])("%s is refused, not rounded", (typed) => {
    expect(parseAmountText(typed)).toEqual({ ok: false, reason: "too_large" });
  });

  test.each([
    [0, ""],
    [100, "1"],
    [123456, "1234.56"],
    [5, "0.05"],
  ])("plain text of %i is %s", (cents, text) => expect(plainAmountText(cents)).toBe(text));

  test.each([
    ["en", 0, ""],
    ["en", 123456, "1,234.56"],
    ["fr", 123456, "1 234,56"],
    ["en", 100, "1.00"],
  ] as const)("grouped text %s %i is %s", (language, cents, text) => expect(nb(groupedAmountText(cents, language))).toBe(text));
});
