// The unfinished review kept in local storage, and the reading's reply read
// from an event. Both come from outside the page's control (an old draft, a
// payload of another version), so each value is checked and anything that
// does not fit is dropped rather than trusted.
import { readStored, removeStored, STORAGE_KEYS, writeStored } from "../../storage";
import { emptyManualEntry, type FieldOverride, type ManualEntry, type ProposedCategory, type ReadResult, type ReadTransaction, type Review } from "./review";

export const DRAFT_VERSION = 1;

export interface ImportDraft extends Review {
  version: typeof DRAFT_VERSION;
  savedAt: string;
}

type Json = Record<string, unknown>;

const isObject = (value: unknown): value is Json => typeof value === "object" && value !== null && !Array.isArray(value);
const isWholeNumber = (value: unknown): value is number => typeof value === "number" && Number.isSafeInteger(value);
const idOrNull = (value: unknown): number | null => (isWholeNumber(value) ? value : null);
const textOr = (value: unknown, fallback: string) => (typeof value === "string" ? value : fallback);

function readProposal(value: unknown): ProposedCategory | null {
  if (!isObject(value) || typeof value.name !== "string" || value.name.trim() === "") return null;
  return {
    name: value.name,
    group_id: idOrNull(value.group_id),
    group_name: typeof value.group_name === "string" ? value.group_name : null,
  };
}

function readTransaction(value: unknown): ReadTransaction | null {
  if (!isObject(value) || typeof value.merchant !== "string" || !isWholeNumber(value.amount_cents)) return null;
  return {
    merchant: value.merchant,
    amount_cents: value.amount_cents,
    date: textOr(value.date, ""),
    suggested_category_id: idOrNull(value.suggested_category_id),
    confidence: typeof value.confidence === "number" && Number.isFinite(value.confidence) ? value.confidence : 0,
    propose_category: readProposal(value.propose_category),
  };
}

/** The rows of a list, or null when any row is not a transaction (positions must stay as sent). */
function readTransactions(value: unknown): ReadTransaction[] | null {
  if (!Array.isArray(value)) return null;
  const rows = value.map(readTransaction);
  return rows.every((row) => row !== null) ? rows : null;
}

const readTexts = (value: unknown): string[] => (Array.isArray(value) ? value.filter((item) => typeof item === "string") : []);
const readPositions = (value: unknown, count: number): number[] =>
  Array.isArray(value) ? [...new Set(value.filter((item) => isWholeNumber(item) && item >= 0 && item < count))] : [];

/** The payload of "import:complete", or null when it is not one. */
export function readResult(payload: unknown): ReadResult | null {
  if (!isObject(payload)) return null;
  const transactions = readTransactions(payload.transactions);
  if (!transactions) return null;
  return {
    transactions,
    unreadable: readTexts(payload.unreadable),
    duplicate_indices: readPositions(payload.duplicate_indices, transactions.length),
  };
}

function readOverride(value: unknown): FieldOverride | null {
  if (!isObject(value)) return null;
  const override: FieldOverride = {};
  if (typeof value.merchant === "string") override.merchant = value.merchant;
  if (isWholeNumber(value.amount_cents)) override.amount_cents = value.amount_cents;
  if (typeof value.date === "string") override.date = value.date;
  if ("suggested_category_id" in value) override.suggested_category_id = idOrNull(value.suggested_category_id);
  return override;
}

/** Overrides of rows that exist; one keyed by a position past the rows is dropped. */
function readOverrides(value: unknown, count: number): Record<string, FieldOverride> {
  if (!isObject(value)) return {};
  const overrides: Record<string, FieldOverride> = {};
  for (const [key, raw] of Object.entries(value)) {
    const position = Number(key);
    const override = readOverride(raw);
    if (String(position) === key && position >= 0 && position < count && override) overrides[key] = override;
  }
  return overrides;
}

function readManualEntry(value: unknown): ManualEntry {
  if (!isObject(value)) return emptyManualEntry();
  return {
    merchant: textOr(value.merchant, ""),
    amount_cents: isWholeNumber(value.amount_cents) && value.amount_cents > 0 ? value.amount_cents : 0,
    budget_category_id: idOrNull(value.budget_category_id),
    date: textOr(value.date, ""),
  };
}

/** A stored draft, or null when the text is not JSON, not an object, of another version or without transactions. */
export function parseDraft(text: string | null): ImportDraft | null {
  if (text === null) return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (!isObject(value) || value.version !== DRAFT_VERSION) return null;
  const transactions = readTransactions(value.transactions);
  if (!transactions) return null;
  const unreadable = readTexts(value.unreadable);
  const entries = Array.isArray(value.manualEntries) ? value.manualEntries : [];
  return {
    version: DRAFT_VERSION,
    transactions,
    unreadable,
    duplicateIndices: readPositions(value.duplicateIndices, transactions.length),
    fieldOverrides: readOverrides(value.fieldOverrides, transactions.length),
    deselected: readPositions(value.deselected, transactions.length),
    manualEntries: unreadable.map((_, position) => readManualEntry(entries[position])),
    savedAt: textOr(value.savedAt, ""),
  };
}

export const draftCount = (draft: Review) => draft.transactions.length;

export const loadDraft = () => parseDraft(readStored(STORAGE_KEYS.importDraft));

export function saveDraft(review: Review, now: Date = new Date()): void {
  const draft: ImportDraft = { version: DRAFT_VERSION, ...review, savedAt: now.toISOString() };
  writeStored(STORAGE_KEYS.importDraft, JSON.stringify(draft));
}

export const removeDraft = () => removeStored(STORAGE_KEYS.importDraft);
