// Amounts as people see them. The core sends integer cents; the page formats
// them as currency in the chosen language (CAD unless the record names
// another, the narrow symbol followed by the code for any other currency, a
// sign only when negative, or "+" too where a change is shown) and parses what people type in an amount field back into
// cents without ever rounding to a different amount.

/** The largest number of cents the page sends: beyond it a double no longer holds every whole number. */
export const MAX_AMOUNT_CENTS = Number.MAX_SAFE_INTEGER;

export const DEFAULT_CURRENCY = "CAD";

export interface MoneyFormat {
  currency?: string;
  /** "change" shows "+" before a gain; zero stays unsigned. */
  sign?: "auto" | "change";
  /**
   * Appends the currency code ("$12.00 CAD"). By default only a currency
   * other than CAD has it: its narrow symbol alone ("$" for US dollars too)
   * would read as Canadian dollars.
   */
  withCode?: boolean;
}

const formatters = new Map<string, Intl.NumberFormat>();

function formatter(language: string, currency: string, sign: "auto" | "change"): Intl.NumberFormat {
  const key = `${language}|${currency}|${sign}`;
  let found = formatters.get(key);
  if (!found) {
    found = new Intl.NumberFormat(localeOf(language), {
      style: "currency",
      currency,
      currencyDisplay: "narrowSymbol",
      signDisplay: sign === "change" ? "exceptZero" : "auto",
    });
    formatters.set(key, found);
  }
  return found;
}

/** The formatting locale of a page language: Canadian conventions in both. */
export function localeOf(language: string): string {
  return language.startsWith("fr") ? "fr-CA" : "en-CA";
}

/**
 * The exact decimal text of a number of cents ("-1234.05"). Formatters are
 * given this text, not cents / 100, so amounts near the largest one keep
 * their last cent.
 */
export function decimalText(cents: number): `${number}` {
  const sign = cents < 0 ? "-" : "";
  const magnitude = String(Math.abs(Math.trunc(cents))).padStart(3, "0");
  return `${sign}${magnitude.slice(0, -2)}.${magnitude.slice(-2)}` as `${number}`;
}

export function formatCents(cents: number, language: string, options: MoneyFormat = {}): string {
  const currency = options.currency ?? DEFAULT_CURRENCY;
  const format = formatter(language, currency, options.sign ?? "auto");
  const withCode = options.withCode ?? currency !== DEFAULT_CURRENCY;
  if (!withCode) return format.format(decimalText(cents));
  // The code names the currency, so the symbol keeps only its sign: some
  // engines write US dollars' narrow symbol "US$", which beside "USD" says it twice.
  const text = format
    .formatToParts(decimalText(cents))
    .map((part) => (part.type === "currency" ? part.value.replace(/\p{L}+/gu, "").trim() || part.value : part.value))
    .join("");
  return `${text} ${currency}`;
}

/** Every digit drawn as a bullet; signs, separators and the symbol stay. */
export function maskDigits(text: string): string {
  return text.replace(/\d/g, "•");
}

// --- Typing an amount ------------------------------------------------------

/**
 * What an amount field keeps of the typed text: digits and the first point,
 * later points merged into it, at most two decimals ("1..2.345" → "1.23").
 */
export function sanitizeAmountText(raw: string): string {
  const kept = raw.replace(/[^\d.]/g, "");
  const point = kept.indexOf(".");
  if (point < 0) return kept;
  const whole = kept.slice(0, point);
  const decimals = kept.slice(point + 1).replace(/\./g, "").slice(0, 2);
  return `${whole}.${decimals}`;
}

export type ParsedAmount = { ok: true; cents: number } | { ok: false; reason: "too_large" };

/**
 * The cents of a sanitized amount text, computed on the digits (never through
 * a binary fraction). Empty and "." are 0. A text above MAX_AMOUNT_CENTS is
 * refused rather than rounded to a neighbouring amount.
 */
export function parseAmountText(text: string): ParsedAmount {
  const [whole = "", decimals = ""] = sanitizeAmountText(text).split(".");
  const digits = `${whole || "0"}${decimals.padEnd(2, "0")}`;
  const cents = BigInt(digits);
  if (cents > BigInt(MAX_AMOUNT_CENTS)) return { ok: false, reason: "too_large" };
  return { ok: true, cents: Number(cents) };
}

/** The plain number a focused amount field shows: no grouping, decimals only when there are cents. */
export function plainAmountText(cents: number): string {
  if (cents === 0) return "";
  const text = decimalText(cents);
  return text.endsWith(".00") ? text.slice(0, -3) : text;
}

/** The grouped number an amount field shows when not focused; 0 shows as empty. */
export function groupedAmountText(cents: number, language: string): string {
  if (cents === 0) return "";
  return new Intl.NumberFormat(localeOf(language), { minimumFractionDigits: 2, maximumFractionDigits: 2 }).format(decimalText(cents));
}
