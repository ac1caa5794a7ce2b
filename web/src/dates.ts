// Dates as the core writes them. A calendar date is "YYYY-MM-DD" and means
// that day wherever the computer is: it is read and formatted in UTC so it
// never moves by a time zone. Timestamps of the core are UTC and are shown in
// local time.
import { dateFormat } from "./formatters";
import { localeOf } from "./money";

export interface CalendarDate {
  year: number;
  month: number;
  day: number;
}

const ISO_DATE = /^(\d{4})-(\d{2})-(\d{2})$/;

/** The date of a "YYYY-MM-DD" text, or null when it is not a real calendar day. */
export function parseIsoDate(text: string): CalendarDate | null {
  const match = ISO_DATE.exec(text);
  if (!match) return null;
  const [year, month, day] = [Number(match[1]), Number(match[2]), Number(match[3])];
  const utc = new Date(Date.UTC(year, month - 1, day));
  if (utc.getUTCFullYear() !== year || utc.getUTCMonth() !== month - 1 || utc.getUTCDate() !== day) return null;
  return { year, month, day };
}

const pad = (value: number, width = 2) => String(value).padStart(width, "0");

export function isoDate({ year, month, day }: CalendarDate): string {
  return `${pad(year, 4)}-${pad(month)}-${pad(day)}`;
}

/** Today's calendar date where the computer is. */
export function todayIso(now: Date = new Date()): string {
  return isoDate({ year: now.getFullYear(), month: now.getMonth() + 1, day: now.getDate() });
}

/** A date of the given month: today when it is the current month, else its first day. */
export function defaultDateInMonth(year: number, month: number, now: Date = new Date()): string {
  if (now.getFullYear() === year && now.getMonth() + 1 === month) return todayIso(now);
  return isoDate({ year, month, day: 1 });
}

function utcNoon({ year, month, day }: CalendarDate): Date {
  return new Date(Date.UTC(year, month - 1, day, 12));
}

export type DateStyle = "monthDay" | "monthDayYear";

const STYLES: Record<DateStyle, Intl.DateTimeFormatOptions> = {
  monthDay: { month: "short", day: "numeric", timeZone: "UTC" },
  monthDayYear: { month: "short", day: "numeric", year: "numeric", timeZone: "UTC" },
};

/** A "YYYY-MM-DD" text in the language; a text that is not a date is shown as it came. */
export function formatIsoDate(text: string, language: string, style: DateStyle = "monthDayYear"): string {
  const date = parseIsoDate(text);
  if (!date) return text;
  return dateFormat(localeOf(language), STYLES[style]).format(utcNoon(date));
}

/** "March 2026" / "mars 2026". */
export function formatMonthYear(year: number, month: number, language: string): string {
  return dateFormat(localeOf(language), { month: "long", year: "numeric", timeZone: "UTC" }).format(
    utcNoon({ year, month, day: 1 }),
  );
}

/** "Nov 2026" / "nov. 2026": a month on a chart's axis, its year written whole so it never reads as a day. */
export function formatShortMonthYear(year: number, month: number, language: string): string {
  return dateFormat(localeOf(language), { month: "short", year: "numeric", timeZone: "UTC" }).format(
    utcNoon({ year, month, day: 1 }),
  );
}

/**
 * A core timestamp ("YYYY-MM-DDTHH:MM:SSZ" or "YYYY-MM-DD HH:MM:SS", both
 * UTC) as a Date; null when it is neither.
 */
export function parseUtcTimestamp(text: string): Date | null {
  const match = /^(\d{4}-\d{2}-\d{2})[T ](\d{2}:\d{2}(?::\d{2}(?:\.\d+)?)?)(Z|[+-]00:?00)?$/.exec(text);
  if (!match) return null;
  const date = new Date(`${match[1]}T${match[2]}Z`);
  return Number.isNaN(date.getTime()) ? null : date;
}
