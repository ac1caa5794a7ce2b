// The import screen's steps as a reducer: choosing a file, checking it,
// reading it (driven by the core's events and two timers), a failure, the
// review and the result. Events arrive on their own schedule, so each step
// takes only the events that belong to it: progress only while reading, the
// result also after the page stopped waiting (it is still good), and a
// failure never over one that came typed from the command's rejection.
import type { CommandError } from "../../errors";
import type { ConfirmRow, ReadResult, Review } from "./review";
import { reviewOf } from "./review";

export const STAGES = ["uploading", "extracting", "categorizing", "done"] as const;
export type Stage = (typeof STAGES)[number];

/** After this long the page says the reading is still going; after the second, it stops waiting. */
export const SLOW_AFTER_MS = 15_000;
export const STOP_WAITING_AFTER_MS = 30_000;

export interface ReadFailure {
  message: string;
  type?: string;
  code?: CommandError["code"];
  /** Came from the command's rejection, with the error's type. */
  typed: boolean;
}

export interface ImportSummary {
  total: number;
  count: number;
  categories: number;
}

export type ImportStep =
  | { kind: "choose"; notice: string | null }
  | { kind: "validating" }
  | { kind: "reading"; filePath: string; fileName: string; stage: Stage | null; message: string | null; slow: boolean }
  | { kind: "stopped"; filePath: string }
  | { kind: "failed"; filePath: string; failure: ReadFailure }
  | { kind: "review"; review: Review }
  | { kind: "done"; summary: ImportSummary };

export type ImportAction =
  | { type: "notice"; message: string | null }
  | { type: "validating" }
  | { type: "reading"; filePath: string; fileName: string }
  | { type: "progress"; stage: Stage; message: string | null }
  | { type: "slow" }
  | { type: "stopWaiting" }
  | { type: "complete"; result: ReadResult }
  | { type: "failed"; failure: ReadFailure }
  | { type: "resume"; review: Review }
  | { type: "edit"; change: (review: Review) => Review }
  | { type: "confirmed"; rows: readonly ConfirmRow[]; categories: number }
  | { type: "restart" };

export const START: ImportStep = { kind: "choose", notice: null };

const stageRank = (stage: Stage | null) => (stage === null ? -1 : STAGES.indexOf(stage));

export function importStep(step: ImportStep, action: ImportAction): ImportStep {
  switch (action.type) {
    case "notice":
      return step.kind === "choose" || step.kind === "validating" ? { kind: "choose", notice: action.message } : step;
    case "validating":
      return step.kind === "choose" ? { kind: "validating" } : step;
    case "reading":
      return { kind: "reading", filePath: action.filePath, fileName: action.fileName, stage: null, message: null, slow: false };
    case "progress":
      // A stage never goes back: an event that arrives late changes nothing.
      if (step.kind !== "reading" || stageRank(action.stage) < stageRank(step.stage)) return step;
      return { ...step, stage: action.stage, message: action.message };
    case "slow":
      return step.kind === "reading" ? { ...step, slow: true } : step;
    case "stopWaiting":
      return step.kind === "reading" ? { kind: "stopped", filePath: step.filePath } : step;
    case "complete":
      return step.kind === "reading" || step.kind === "stopped" ? { kind: "review", review: reviewOf(action.result) } : step;
    case "failed":
      return failed(step, action.failure);
    case "resume":
      return step.kind === "choose" ? { kind: "review", review: action.review } : step;
    case "edit":
      return step.kind === "review" ? { kind: "review", review: action.change(step.review) } : step;
    case "confirmed":
      return {
        kind: "done",
        summary: {
          total: action.rows.reduce((sum, row) => sum + row.amount_cents, 0),
          count: action.rows.length,
          categories: action.categories,
        },
      };
    case "restart":
      return START;
  }
}

function failed(step: ImportStep, failure: ReadFailure): ImportStep {
  if (step.kind === "reading" || step.kind === "stopped") return { kind: "failed", filePath: step.filePath, failure };
  // A typed rejection replaces the event's plain message; nothing replaces a typed one.
  if (step.kind === "failed" && failure.typed && !step.failure.typed) return { ...step, failure };
  return step;
}

export const isStage = (value: unknown): value is Stage => STAGES.includes(value as Stage);

/** The failure a rejected command reports. */
export const rejection = (error: CommandError): ReadFailure => ({
  message: error.message,
  type: error.type,
  code: error.code,
  typed: error.type !== undefined,
});

/** The failure an "import:error" event reports, or null when the payload is not one. */
export function eventFailure(payload: unknown): ReadFailure | null {
  if (typeof payload !== "object" || payload === null) return null;
  const message = (payload as { message?: unknown }).message;
  return typeof message === "string" ? { message, typed: false } : null;
}
