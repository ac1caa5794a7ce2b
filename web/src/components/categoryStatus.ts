// Where a category stands against its monthly target. Today and Budget show
// the same four states, each with its own texts.
import type { Tone } from "./Meter";

export type CategoryStatus = "no-target" | "over" | "met" | "under";

export function categoryStatus(targetCents: number, spentCents: number): CategoryStatus {
  if (targetCents <= 0) return "no-target";
  if (spentCents > targetCents) return "over";
  if (spentCents === targetCents) return "met";
  return "under";
}

export const STATUS_TONE: Record<CategoryStatus, Tone> = {
  "no-target": "neutral",
  over: "over",
  met: "caution",
  under: "good",
};
