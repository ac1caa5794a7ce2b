// Search parameters of the routes, checked on every navigation. A value that
// does not fit is dropped (or replaced by its default), never an error.

export interface RootSearch {
  /** The chosen month, "YYYY-MM"; absent means the current month. */
  period?: string;
}

const PERIOD = /^\d{4}-(0[1-9]|1[0-2])$/;

export function validateRootSearch(raw: Record<string, unknown>): RootSearch {
  return typeof raw.period === "string" && PERIOD.test(raw.period) ? { period: raw.period } : {};
}

export interface YearMonth {
  year: number;
  month: number; // 1..12
}

export function periodOf({ year, month }: YearMonth): string {
  return `${String(year).padStart(4, "0")}-${String(month).padStart(2, "0")}`;
}

/** The month a search names, or the current month. */
export function monthOfPeriod(period: string | undefined, today = new Date()): YearMonth {
  if (period && PERIOD.test(period)) {
    const [year, month] = period.split("-").map(Number);
    return { year, month };
  }
  return { year: today.getFullYear(), month: today.getMonth() + 1 };
}

export function shiftMonth({ year, month }: YearMonth, by: number): YearMonth {
  const index = year * 12 + (month - 1) + by;
  return { year: Math.floor(index / 12), month: (index % 12) + 1 };
}

export interface PickerSearch {
  from?: "switch";
}

export function validatePickerSearch(raw: Record<string, unknown>): PickerSearch {
  return raw.from === "switch" ? { from: "switch" } : {};
}

/** A whole number from a search value that may arrive as a number or as digits. */
function wholeNumber(value: unknown): number | undefined {
  const number = typeof value === "string" && /^\d+$/.test(value) ? Number(value) : value;
  return typeof number === "number" && Number.isSafeInteger(number) ? number : undefined;
}

export interface GarageSearch {
  vehicle?: number;
}

export function validateGarageSearch(raw: Record<string, unknown>): GarageSearch {
  const vehicle = wholeNumber(raw.vehicle);
  return vehicle === undefined ? {} : { vehicle };
}

export interface ConversationSearch {
  conversation?: number;
}

export function validateConversationSearch(raw: Record<string, unknown>): ConversationSearch {
  const conversation = wholeNumber(raw.conversation);
  return conversation !== undefined && conversation > 0 ? { conversation } : {};
}

export const SETTINGS_SECTIONS = ["general", "reading", "data", "about"] as const;
export type SettingsSection = (typeof SETTINGS_SECTIONS)[number];

export interface SettingsSearch {
  section: SettingsSection;
}

export function validateSettingsSearch(raw: Record<string, unknown>): SettingsSearch {
  const section = SETTINGS_SECTIONS.find((name) => name === raw.section);
  return { section: section ?? "general" };
}
