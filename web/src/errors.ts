// Failed commands as the page handles them. The core rejects a call with its
// error object ({type, message, ...}) or, for a call the shell refused, with a
// plain text; both become one CommandError so that screens only ever look at
// `type` and `message` (and `field`, `code`, `recoverable` where they matter).

export type ErrorType =
  | "validation"
  | "database"
  | "ai_service"
  | "auth"
  | "hosted_ai"
  | "file"
  | "not_configured"
  | "invalid_credentials"
  | "unavailable";

export const HOSTED_AI_CODES = [
  "validation",
  "unauthorized",
  "reauthentication_required",
  "premium_required",
  "payload_too_large",
  "quota_exhausted",
  "hosted_unavailable",
  "unsupported_encoding",
] as const;

export type HostedAiCode = (typeof HOSTED_AI_CODES)[number];

export class CommandError extends Error {
  /** Absent when the rejection was a plain text (a refused or unknown call). */
  readonly type?: string;
  /** The input a validation error is about, when the core names one. */
  readonly field?: string;
  /** Hosted-AI errors only. */
  readonly code?: HostedAiCode;
  readonly recoverable?: boolean;

  constructor(init: { message: string; type?: string; field?: string; code?: HostedAiCode; recoverable?: boolean }) {
    super(init.message);
    this.name = "CommandError";
    this.type = init.type;
    this.field = init.field;
    this.code = init.code;
    this.recoverable = init.recoverable;
  }
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null;
}

/** Turns whatever a call was rejected with into a CommandError. */
export function toCommandError(raw: unknown): CommandError {
  if (raw instanceof CommandError) return raw;
  if (typeof raw === "string") return new CommandError({ message: raw });
  if (raw instanceof Error) return new CommandError({ message: raw.message });
  if (isRecord(raw) && typeof raw.type === "string") {
    const message = typeof raw.message === "string" ? raw.message : "";
    const field = typeof raw.field === "string" ? raw.field : undefined;
    if (raw.type === "hosted_ai") {
      const known = HOSTED_AI_CODES.find((code) => code === raw.code);
      return new CommandError({
        type: raw.type,
        message,
        field,
        code: known ?? "hosted_unavailable",
        recoverable: raw.recoverable !== false,
      });
    }
    return new CommandError({ type: raw.type, message, field });
  }
  if (isRecord(raw) && typeof raw.message === "string") return new CommandError({ message: raw.message });
  return new CommandError({ message: String(raw) });
}

/** What the core says when the active profile changed under an assistant's answer (the chat, a statement reading, advice). */
const ASSISTANT_PROFILE_CHANGED = "The active profile changed while the assistant was answering. Please try again.";

/** Whether an assistant's call was dropped because another profile became active meanwhile. */
export function isAssistantProfileChanged(error: { type?: string; message: string }): boolean {
  return error.type === "ai_service" && error.message === ASSISTANT_PROFILE_CHANGED;
}

const HOSTED_AI_KEYS: Record<HostedAiCode, string> = {
  validation: "hostedAi.validation",
  payload_too_large: "hostedAi.payloadTooLarge",
  unsupported_encoding: "hostedAi.unsupportedEncoding",
  reauthentication_required: "hostedAi.reauthenticationRequired",
  unauthorized: "hostedAi.unauthorized",
  premium_required: "hostedAi.premiumRequired",
  quota_exhausted: "hostedAi.quotaExhausted",
  hosted_unavailable: "hostedAi.unavailable",
};

/** The translation key of a hosted-AI code's message (shown instead of the server's text). */
export function hostedAiMessageKey(code: HostedAiCode | undefined): string {
  return HOSTED_AI_KEYS[code ?? "hosted_unavailable"];
}

/** Whether a screen may offer "Try again" after this hosted-AI error. */
export function hostedAiRetryOffered(code: HostedAiCode | undefined): boolean {
  return RETRYABLE_HOSTED_AI_CODES.has(code ?? "hosted_unavailable");
}

const RETRYABLE_HOSTED_AI_CODES: ReadonlySet<HostedAiCode> = new Set([
  "unauthorized",
  "premium_required",
  "quota_exhausted",
  "hosted_unavailable",
]);
