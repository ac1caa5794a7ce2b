// Validation rules the forms share.

/** A text that must not be empty once trimmed. */
export const required = (message: string) => ({ validate: (value: string) => value.trim() !== "" || message });

/** A day of the month: a whole number from 1 to 31, else the message of what is wrong. */
export function dayOfMonthProblem(text: string): "required" | "range" | null {
  const trimmed = text.trim();
  if (trimmed === "") return "required";
  if (!/^\d+$/.test(trimmed)) return "range";
  const day = Number(trimmed);
  return day >= 1 && day <= 31 ? null : "range";
}
