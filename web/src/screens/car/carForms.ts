// The checks of the car screens' fields, before anything reaches the core.

/** A whole number of zero or more typed as digits only; "blank" and "invalid" say why not. */
export type WholeNumberReading = { ok: true; value: number } | { ok: false; problem: "blank" | "invalid" };

export function readWholeNumber(text: string): WholeNumberReading {
  const trimmed = text.trim();
  if (trimmed === "") return { ok: false, problem: "blank" };
  if (!/^\d+$/.test(trimmed)) return { ok: false, problem: "invalid" };
  const value = Number(trimmed);
  return Number.isSafeInteger(value) ? { ok: true, value } : { ok: false, problem: "invalid" };
}

export const MIN_YEAR = 1900;
export const MAX_YEAR = 2100;

/** A model year in 1900..2100, or null. */
export function readYear(text: string): number | null {
  const reading = readWholeNumber(text);
  return reading.ok && reading.value >= MIN_YEAR && reading.value <= MAX_YEAR ? reading.value : null;
}

export type IntervalsReading =
  | { ok: true; km: number; months: number }
  | { ok: false; problem: "invalid" | "bothZero"; field: "km" | "months" };

/** Two intervals where an empty one counts as 0, digits only, not both 0. */
export function readIntervals(kmText: string, monthsText: string): IntervalsReading {
  const interval = (text: string) => (text.trim() === "" ? ({ ok: true, value: 0 } as const) : readWholeNumber(text));
  const km = interval(kmText);
  if (!km.ok) return { ok: false, problem: "invalid", field: "km" };
  const months = interval(monthsText);
  if (!months.ok) return { ok: false, problem: "invalid", field: "months" };
  if (km.value === 0 && months.value === 0) return { ok: false, problem: "bothZero", field: "km" };
  return { ok: true, km: km.value, months: months.value };
}

/** The trimmed notes, or null when nothing is left. */
export function notesOrNull(text: string): string | null {
  const trimmed = text.trim();
  return trimmed === "" ? null : trimmed;
}
