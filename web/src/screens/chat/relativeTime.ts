// "3 minutes ago" for a conversation's last change, from the core's UTC time.
import { parseUtcTimestamp } from "../../dates";
import { localeOf } from "../../money";

const STEPS: Array<[Intl.RelativeTimeFormatUnit, number]> = [
  ["second", 60],
  ["minute", 60],
  ["hour", 24],
  ["day", 7],
  ["week", 4.35],
  ["month", 12],
  ["year", Infinity],
];

// Building a formatter costs far more than using one, and the history asks
// for hundreds of these at once: one formatter per locale, kept.
const formatters = new Map<string, Intl.RelativeTimeFormat>();

function formatterFor(language: string): Intl.RelativeTimeFormat {
  const locale = localeOf(language);
  let format = formatters.get(locale);
  if (!format) {
    format = new Intl.RelativeTimeFormat(locale, { numeric: "auto" });
    formatters.set(locale, format);
  }
  return format;
}

export function relativeTime(timestamp: string, language: string, now: Date = new Date()): string {
  const when = parseUtcTimestamp(timestamp);
  if (!when) return timestamp;
  let amount = (when.getTime() - now.getTime()) / 1000;
  const format = formatterFor(language);
  for (const [unit, size] of STEPS) {
    if (Math.abs(amount) < size) return format.format(Math.round(amount), unit);
    amount /= size;
  }
  return format.format(Math.round(amount), "year");
}
