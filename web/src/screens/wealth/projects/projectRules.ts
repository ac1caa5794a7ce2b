// The Projects screen's arithmetic: the status badge of a row, the figures of
// an expanded project, where focus goes after a move, and the suggested
// split's sums. Every sum of amounts is exact: the split adds its fields as
// big integers, so a total beyond the safe range is compared as it is instead
// of being rounded back into range.
import type { Tone } from "../../../components/Meter";
import { parseIsoDate } from "../../../dates";
import type { PaceStatus, ProjectPace } from "../../../records";

export type ProjectBadge =
  | { kind: "reached" }
  | { kind: "pace"; status: Exclude<PaceStatus, "neutral">; monthlyCents: number }
  | { kind: "toGo"; cents: number };

export const PACE_TONE: Record<Exclude<PaceStatus, "neutral">, Tone> = { good: "good", caution: "caution", over: "over" };

/** What is still needed: never below 0. */
export function stillNeededCents(targetCents: number, savedCents: number): number {
  return Math.max(0, targetCents - savedCents);
}

/** Whole percent of the target set aside, at most 100; rounded down so 100 means reached. */
export function percentThere(targetCents: number, savedCents: number): number {
  if (targetCents <= 0) return 0;
  return Math.max(0, Math.min(100, Math.floor((savedCents * 100) / targetCents)));
}

export function projectBadge(targetCents: number, targetDate: string | null, savedCents: number, pace: ProjectPace | undefined): ProjectBadge {
  if (savedCents >= targetCents) return { kind: "reached" };
  if (targetDate !== null && pace && pace.status !== "neutral" && pace.required_monthly_cents !== null)
    return { kind: "pace", status: pace.status, monthlyCents: pace.required_monthly_cents };
  return { kind: "toGo", cents: stillNeededCents(targetCents, savedCents) };
}

const DAY_MS = 86_400_000;

/** Whole days from today to the date; null when the date cannot be read. */
export function daysUntil(isoDate: string, todayIso: string): number | null {
  const target = parseIsoDate(isoDate);
  const today = parseIsoDate(todayIso);
  if (!target || !today) return null;
  return Math.round((Date.UTC(target.year, target.month - 1, target.day) - Date.UTC(today.year, today.month - 1, today.day)) / DAY_MS);
}

/** The weekly line shows only when the target date is 0 to 56 days away. */
export const WEEKLY_LINE_DAYS = 56;
export function showsWeeklyLine(days: number | null): boolean {
  return days !== null && days >= 0 && days <= WEEKLY_LINE_DAYS;
}

/** A monthly amount as a weekly one (12 months over 52 weeks), rounded up to the cent. */
export function weeklyCents(monthlyCents: number): number {
  return Math.ceil((monthlyCents * 12) / 52);
}

/** Calendar months from today to the target date (the month numbers' difference), never below 0. */
export function calendarMonthsUntil(isoDate: string, todayIso: string): number | null {
  const target = parseIsoDate(isoDate);
  const today = parseIsoDate(todayIso);
  if (!target || !today) return null;
  return Math.max(0, (target.year - today.year) * 12 + (target.month - today.month));
}

export type MoveButton = "up" | "down";

/**
 * After a row moved to `to` of `count`, the button that keeps focus: the
 * pressed one, or the other one when the pressed one became disabled.
 */
export function focusAfterMove(pressed: MoveButton, to: number, count: number): MoveButton {
  if (pressed === "up" && to === 0) return "down";
  if (pressed === "down" && to === count - 1) return "up";
  return pressed;
}

export interface SplitSums {
  allocated: bigint;
  /** Surplus minus allocated; negative when the fields ask for more than the surplus. */
  left: bigint;
}

/** The split's sums; a field refused as too large (null) counts as over every surplus. */
export function splitSums(fieldCents: readonly (number | null)[], surplusCents: number): SplitSums | null {
  if (fieldCents.some((cents) => cents === null)) return null;
  const allocated = fieldCents.reduce<bigint>((sum, cents) => sum + BigInt(cents ?? 0), 0n);
  return { allocated, left: BigInt(surplusCents) - allocated };
}

export function splitFits(sums: SplitSums | null): boolean {
  return sums !== null && sums.left >= 0n;
}

/** The form's priority: empty for none, else a whole number of 0 or more; "invalid" otherwise. */
export function parsePriority(text: string): number | null | "invalid" {
  const trimmed = text.trim();
  if (trimmed === "") return null;
  if (!/^\d+$/.test(trimmed)) return "invalid";
  const priority = Number(trimmed);
  return Number.isSafeInteger(priority) ? priority : "invalid";
}
