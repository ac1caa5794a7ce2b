// The review of a read statement: the already-sorted rows, the rows that need
// a look grouped by merchant, the lines typed in for what could not be read,
// the selection bar, and "Add" with the first reason it is blocked. Every
// change goes to the screen, which keeps the draft.
import { useCallback, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { CARD, PRIMARY_BUTTON, SECONDARY_BUTTON } from "../../components/FormField";
import { Money } from "../../components/Money";
import { useConfirmImport } from "../../queries/import";
import { CategorySelect } from "./CategorySelect";
import { ManualEntries } from "./ManualEntries";
import {
  addCount,
  blockingReason,
  confirmRows,
  editManualEntry,
  editRow,
  firstBadDate,
  flaggedGroups,
  isSorted,
  reviewRows,
  selectedTotal,
  setCategory,
  setTicked,
  tickedIndices,
  type BlockingReason,
  type ConfirmRow,
  type FieldOverride,
  type Review,
} from "./review";
import { ReviewList, type ReviewBlock } from "./ReviewList";

interface ReviewScreenProps {
  review: Review;
  /** Changes are functions of the current review, so the handlers below never go stale. */
  onChange: (change: (review: Review) => Review) => unknown;
  /** Called just before the rows are sent, so the kept draft is up to date while they are. */
  beforeConfirm: () => void;
  onConfirmed: (rows: readonly ConfirmRow[]) => unknown;
}

export function ReviewScreen({ review, onChange, beforeConfirm, onConfirmed }: ReviewScreenProps) {
  const { t } = useTranslation();
  const [saveFailure, setSaveFailure] = useState<string | null>(null);
  const [dateProblem, setDateProblem] = useState<string | null>(null);
  const confirm = useConfirmImport({
    scope: "import",
    onSuccess: (_, sent) => onConfirmed(sent as ConfirmRow[]),
    onError: (error) => setSaveFailure(error.message),
  });
  const busy = confirm.isPending;
  const rows = useMemo(() => reviewRows(review), [review]);
  const sorted = useMemo(() => rows.filter(isSorted), [rows]);
  const sortedBlocks = useMemo((): ReviewBlock[] => [{ kind: "sorted", key: "sorted", rows: sorted }], [sorted]);
  const groupBlocks = useMemo(() => flaggedGroups(rows).map((group): ReviewBlock => ({ kind: "merchant", ...group })), [rows]);
  const reason = blockingReason(review);
  const count = addCount(review);
  const tickedCount = rows.filter((row) => row.ticked).length;
  const blockedText: Record<BlockingReason, string> = {
    category: t("import.confirmBlockedCategory"),
    date: t("import.confirmBlockedDate"),
    manual: t("import.confirmBlockedManual"),
    empty: t("import.confirmBlockedEmpty"),
  };

  // Stable handlers: a row edit repaints only that row and its block's header.
  const tick = useCallback((indices: number[], ticked: boolean) => onChange((current) => setTicked(current, indices, ticked)), [onChange]);
  const edit = useCallback((index: number, change: FieldOverride) => onChange((current) => editRow(current, index, change)), [onChange]);

  const add = () => {
    if (busy || reason !== null) return;
    const sent = confirmRows(review);
    const badDate = firstBadDate(sent);
    setDateProblem(badDate === undefined ? null : t("import.invalidDateFormat", { date: badDate }));
    if (badDate !== undefined) return;
    beforeConfirm();
    confirm.mutate(sent);
  };

  return (
    <div className="flex flex-col gap-section-gap">
      <header className="space-y-1">
        <h2 className="text-h2 text-ink">{t("import.reviewHeading", { count: rows.length })}</h2>
        <p className="text-body text-ink-dim">
          {sorted.length === rows.length
            ? t("import.reviewSubheadingAllSorted")
            : t("import.reviewSubheading", { auto: sorted.length, flagged: rows.length - sorted.length })}
        </p>
        {review.duplicateIndices.length > 0 && (
          <p role="note" className="rounded-md bg-caution-bg px-3 py-2 text-body text-caution-ink">
            {t("import.duplicatesUncheckedNotice", { count: review.duplicateIndices.length })}
          </p>
        )}
      </header>

      <div className={`${CARD} sticky top-0 z-10 flex flex-wrap items-center gap-3`} aria-label={t("import.bulkCategoryLabel")} role="group">
        <span role="status" className="text-label text-ink">
          {t("import.bulkSelected", { count: tickedCount })} · <Money cents={selectedTotal(review)} />
        </span>
        <button
          type="button"
          disabled={busy || tickedCount === 0}
          onClick={() => void onChange((current) => setTicked(current, tickedIndices(current), false))}
          className={SECONDARY_BUTTON}
        >
          {t("import.bulkClear")}
        </button>
        <CategorySelect
          label={t("import.bulkCategoryLabel")}
          value={null}
          disabled={busy || tickedCount === 0}
          onChange={(categoryId) => onChange((current) => setCategory(current, tickedIndices(current), categoryId))}
          className="w-64"
        />
      </div>

      {sorted.length > 0 && (
        <section className={`${CARD} space-y-2`}>
          <h3 className="text-h3 text-ink">{t("import.autoCategorized")}</h3>
          <ReviewList blocks={sortedBlocks} disabled={busy} onTick={tick} onEdit={edit} onChange={onChange} maxHeight={480} />
        </section>
      )}

      {groupBlocks.length > 0 && (
        <section className={`${CARD} space-y-2`}>
          <h3 className="text-h3 text-ink">{t("import.needsReview")}</h3>
          <ReviewList blocks={groupBlocks} disabled={busy} onTick={tick} onEdit={edit} onChange={onChange} maxHeight={640} />
        </section>
      )}

      <ManualEntries
        lines={review.unreadable}
        entries={review.manualEntries}
        disabled={busy}
        onEdit={(position, change) => onChange((current) => editManualEntry(current, position, change))}
      />

      {saveFailure !== null && (
        <section role="alert" className={`${CARD} space-y-1 border-over`}>
          <h3 className="text-h3 text-ink">{t("import.commitFailedTitle")}</h3>
          <p className="text-body text-ink-dim">{t("import.commitFailedBody")}</p>
          {saveFailure && <p className="text-body text-over-ink">{saveFailure}</p>}
        </section>
      )}

      <footer className="flex flex-wrap items-center justify-between gap-3">
        <p className="text-caption text-ink-dim">{t("import.draftKeptNote")}</p>
        <div className="flex items-center gap-3">
          {(reason !== null || dateProblem) && (
            <p id="import-blocked" className="text-body text-over-ink">
              {reason !== null ? blockedText[reason] : dateProblem}
            </p>
          )}
          <button
            type="button"
            disabled={busy || reason !== null}
            aria-describedby={reason !== null || dateProblem ? "import-blocked" : undefined}
            onClick={add}
            className={PRIMARY_BUTTON}
          >
            {saveFailure !== null ? t("import.commitRetry") : t("import.confirmButton", { count })}
          </button>
        </div>
      </footer>
    </div>
  );
}
