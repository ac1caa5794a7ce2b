// "3 minutes ago" for a conversation's last change, from the core's UTC time.
import { parseUtcTimestamp } from "../../dates";
import { relativeTimeFormat } from "../../formatters";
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

export function relativeTime(timestamp: string, language: string, now: Date = new Date()): string {
  const when = parseUtcTimestamp(timestamp);
  if (!when) return timestamp;
  let amount = (when.getTime() - now.getTime()) / 1000;
  const format = relativeTimeFormat(localeOf(language), { numeric: "auto" });
  for (const [unit, size] of STEPS) {
    if (Math.abs(amount) < size) return format.format(Math.round(amount), unit);
    amount /= size;
  }
  return format.format(Math.round(amount), "year");
}
