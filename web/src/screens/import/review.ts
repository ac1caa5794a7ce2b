// The review of a read statement, as plain data: the rows the reading found
// with the person's edits over them, which rows are kept, the lines typed in
// for what could not be read, and every rule the screen applies to them
// (sorted or not, merchant groups, what blocks adding, what is sent). The
// review is also the stored draft's body, so it survives a restart as is.

/** A category the reading proposes when none of the existing ones fits. */
export interface ProposedCategory {
  name: string;
  group_id: number | null;
  group_name: string | null;
}

/** One transaction as the reading found it. */
export interface ReadTransaction {
  merchant: string;
  amount_cents: number;
  date: string;
  suggested_category_id: number | null;
  confidence: number;
  propose_category: ProposedCategory | null;
}

/** What the reading hands over ("import:complete"). */
export interface ReadResult {
  transactions: ReadTransaction[];
  unreadable: string[];
  duplicate_indices: number[];
}

/** The person's edits of one row; absent fields keep the reading's value. */
export interface FieldOverride {
  merchant?: string;
  amount_cents?: number;
  date?: string;
  suggested_category_id?: number | null;
}

/** A line typed in for one line the reading could not make out. */
export interface ManualEntry {
  merchant: string;
  amount_cents: number;
  budget_category_id: number | null;
  date: string;
}

export interface Review {
  transactions: ReadTransaction[];
  unreadable: string[];
  duplicateIndices: number[];
  /** Keyed by the row's position in `transactions`. */
  fieldOverrides: Record<string, FieldOverride>;
  /** Positions of the rows left out. */
  deselected: number[];
  /** One per unreadable line, in the same order. */
  manualEntries: ManualEntry[];
}

/** A row as it will be added: the reading's values under the person's edits. */
export interface ReviewRow extends ReadTransaction {
  index: number;
  /** The merchant as the statement gave it: the row's group, whatever is typed over it. */
  readMerchant: string;
  ticked: boolean;
  duplicate: boolean;
}

/** Rows read with at least this confidence count as already sorted. */
export const SORTED_CONFIDENCE = 0.8;

const DATE_PATTERN = /^\d{4}-\d{2}-\d{2}$/;

export const isCompleteDate = (date: string) => DATE_PATTERN.test(date);

export const emptyManualEntry = (): ManualEntry => ({ merchant: "", amount_cents: 0, budget_category_id: null, date: "" });

/** A fresh review of a reading: every row kept except the likely duplicates. */
export function reviewOf(result: ReadResult): Review {
  const inRange = (index: number) => Number.isInteger(index) && index >= 0 && index < result.transactions.length;
  const duplicates = [...new Set(result.duplicate_indices.filter(inRange))];
  return {
    transactions: result.transactions,
    unreadable: result.unreadable,
    duplicateIndices: duplicates,
    fieldOverrides: {},
    deselected: duplicates,
    manualEntries: result.unreadable.map(emptyManualEntry),
  };
}

// The last row built from each read transaction: a row whose parts did not
// change keeps its identity, so the tables redraw only the rows an edit touched.
const builtRows = new WeakMap<ReadTransaction, { override: FieldOverride | undefined; row: ReviewRow }>();

function rowOf(transaction: ReadTransaction, index: number, override: FieldOverride | undefined, ticked: boolean, duplicate: boolean): ReviewRow {
  const built = builtRows.get(transaction);
  if (built && built.override === override && built.row.index === index && built.row.ticked === ticked && built.row.duplicate === duplicate) {
    return built.row;
  }
  const row = { ...transaction, ...override, index, readMerchant: transaction.merchant, ticked, duplicate };
  builtRows.set(transaction, { override, row });
  return row;
}

// The rows of each review, built once: the screen and every rule below ask for them on each change.
const rowsOfReview = new WeakMap<Review, ReviewRow[]>();

export function reviewRows(review: Review): ReviewRow[] {
  const known = rowsOfReview.get(review);
  if (known) return known;
  const left = new Set(review.deselected);
  const duplicates = new Set(review.duplicateIndices);
  const rows = review.transactions.map((transaction, index) =>
    rowOf(transaction, index, review.fieldOverrides[String(index)], !left.has(index), duplicates.has(index)),
  );
  rowsOfReview.set(review, rows);
  return rows;
}

/** Sorted or not is the reading's own judgement; a later category pick does not move the row. */
export const isSorted = (row: ReadTransaction) => row.confidence >= SORTED_CONFIDENCE;

export const merchantKey = (merchant: string) => merchant.trim().toLowerCase();

export interface MerchantGroup {
  key: string;
  /** The merchant as first read. */
  merchant: string;
  rows: ReviewRow[];
}

/**
 * The rows that need a look, grouped by merchant in the order they first
 * appear. Groups follow the merchant as read: a row whose merchant is being
 * typed over stays where it is rather than jumping groups on each keystroke.
 */
export function flaggedGroups(rows: readonly ReviewRow[]): MerchantGroup[] {
  const groups = new Map<string, MerchantGroup>();
  for (const row of rows) {
    if (isSorted(row)) continue;
    const key = merchantKey(row.readMerchant);
    const group = groups.get(key) ?? { key, merchant: row.readMerchant.trim(), rows: [] };
    group.rows.push(row);
    groups.set(key, group);
  }
  return [...groups.values()];
}

export type ManualProblem = "amount" | "category" | "date";

/** Why a typed-in line cannot be added; a line without a merchant is skipped, never a problem. */
export function manualProblem(entry: ManualEntry): ManualProblem | null {
  if (entry.merchant.trim() === "") return null;
  if (!(entry.amount_cents > 0)) return "amount";
  if (entry.budget_category_id === null) return "category";
  if (!isCompleteDate(entry.date)) return "date";
  return null;
}

const isFilled = (entry: ManualEntry) => entry.merchant.trim() !== "";

export type BlockingReason = "category" | "date" | "manual" | "empty";

/** The first reason the rows cannot be added yet, in the order the screen names them. */
export function blockingReason(review: Review): BlockingReason | null {
  const ticked = reviewRows(review).filter((row) => row.ticked);
  if (ticked.some((row) => row.suggested_category_id === null)) return "category";
  if (ticked.some((row) => !isCompleteDate(row.date))) return "date";
  if (review.manualEntries.some((entry) => manualProblem(entry) !== null)) return "manual";
  if (addCount(review) === 0) return "empty";
  return null;
}

/** What "Add" counts: the kept rows and the typed-in lines with a merchant. */
export function addCount(review: Review): number {
  return reviewRows(review).filter((row) => row.ticked).length + review.manualEntries.filter(isFilled).length;
}

/** The sum of the kept rows and the typed-in lines that can be added. */
export function selectedTotal(review: Review): number {
  const rows = reviewRows(review)
    .filter((row) => row.ticked)
    .reduce((sum, row) => sum + row.amount_cents, 0);
  const typed = review.manualEntries
    .filter((entry) => isFilled(entry) && manualProblem(entry) === null)
    .reduce((sum, entry) => sum + entry.amount_cents, 0);
  return rows + typed;
}

export interface ConfirmRow {
  merchant: string;
  amount_cents: number;
  budget_category_id: number;
  date: string;
  original_suggested_category_id: number | null;
}

/**
 * What confirming sends: the kept rows with their edits, then the typed-in
 * lines. Each row carries the reading's own suggestion, so the core learns
 * from the person's corrections. Call only when nothing blocks.
 */
export function confirmRows(review: Review): ConfirmRow[] {
  const rows = reviewRows(review)
    .filter((row) => row.ticked)
    .map((row) => ({
      merchant: row.merchant.trim(),
      amount_cents: row.amount_cents,
      budget_category_id: row.suggested_category_id ?? 0,
      date: row.date,
      original_suggested_category_id: review.transactions[row.index].suggested_category_id,
    }));
  const typed = review.manualEntries.filter(isFilled).map((entry) => ({
    merchant: entry.merchant.trim(),
    amount_cents: entry.amount_cents,
    budget_category_id: entry.budget_category_id ?? 0,
    date: entry.date,
    original_suggested_category_id: null,
  }));
  return [...rows, ...typed];
}

/** The first date that is not year-month-day, if any. */
export const firstBadDate = (rows: readonly ConfirmRow[]) => rows.find((row) => !isCompleteDate(row.date))?.date;

// Edits: each returns a new review.

export function editRow(review: Review, index: number, change: FieldOverride): Review {
  const key = String(index);
  return { ...review, fieldOverrides: { ...review.fieldOverrides, [key]: { ...review.fieldOverrides[key], ...change } } };
}

export function setTicked(review: Review, indices: readonly number[], ticked: boolean): Review {
  const left = new Set(review.deselected);
  for (const index of indices) {
    if (ticked) left.delete(index);
    else left.add(index);
  }
  return { ...review, deselected: [...left].sort((a, b) => a - b) };
}

export function setCategory(review: Review, indices: readonly number[], categoryId: number): Review {
  const overrides = { ...review.fieldOverrides };
  for (const index of indices) overrides[String(index)] = { ...overrides[String(index)], suggested_category_id: categoryId };
  return { ...review, fieldOverrides: overrides };
}

export function editManualEntry(review: Review, position: number, change: Partial<ManualEntry>): Review {
  const entries = review.manualEntries.map((entry, at) => (at === position ? { ...entry, ...change } : entry));
  return { ...review, manualEntries: entries };
}

export const tickedIndices = (review: Review) =>
  reviewRows(review)
    .filter((row) => row.ticked)
    .map((row) => row.index);

/** How many different categories the confirmed rows went to. */
export const categoryCount = (rows: readonly ConfirmRow[]) => new Set(rows.map((row) => row.budget_category_id)).size;
