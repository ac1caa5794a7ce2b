// Statement import: pick up a kept review or choose a statement (dialog, drop
// or paste), have it checked and read, then review and add the rows. The
// steps live in a reducer (flow.ts) fed by the user, the commands and the
// core's events; the review is kept in local storage after every change
// (useDraftSaving) until it is added.
import { FileText } from "lucide-react";
import { useCallback, useEffect, useReducer, useState } from "react";
import { useTranslation } from "react-i18next";
import { toast } from "sonner";
import { CARD, PRIMARY_BUTTON, SECONDARY_BUTTON } from "../../components/FormField";
import { useMoney } from "../../components/Money";
import { SurfaceHeading } from "../../components/SurfaceHeading";
import { toCommandError } from "../../errors";
import { checkStatementFile, startStatementReading } from "../../queries/import";
import { draftCount, loadDraft, removeDraft } from "./draft";
import { DropZone } from "./DropZone";
import { importStep, rejection, SLOW_AFTER_MS, START, STOP_WAITING_AFTER_MS } from "./flow";
import { ImportDone, useSummaryLine } from "./ImportDone";
import { ReadFailure } from "./ReadFailure";
import { ReadingSteps } from "./ReadingSteps";
import { categoryCount, type ConfirmRow, type Review } from "./review";
import { ReviewScreen } from "./ReviewScreen";
import { useDraftSaving } from "./useDraftSaving";
import { useImportEvents } from "./useImportEvents";
import { usePastedScreenshot } from "./usePastedScreenshot";

export function ImportScreen() {
  const { t } = useTranslation();
  const money = useMoney();
  const summaryLine = useSummaryLine();
  const [step, dispatch] = useReducer(importStep, START);
  useImportEvents(dispatch);

  const readFile = useCallback(
    async (path: string, pasted = false) => {
      dispatch({ type: "validating" });
      let file;
      try {
        file = await checkStatementFile(path);
      } catch (raw) {
        dispatch({ type: "notice", message: toCommandError(raw).message || t("import.validateFailed") });
        return;
      }
      // A pasted screenshot is stored under a made-up name: say what it is instead.
      dispatch({ type: "reading", filePath: file.file_path, fileName: pasted ? t("import.pastedPicture") : file.file_name });
      try {
        await startStatementReading(file.file_path);
      } catch (raw) {
        dispatch({ type: "failed", failure: rejection(toCommandError(raw)) });
      }
    },
    [t],
  );
  const notice = useCallback((message: string) => dispatch({ type: "notice", message }), []);
  const changeReview = useCallback((change: (review: Review) => Review) => dispatch({ type: "edit", change }), []);
  const readPasted = useCallback((path: string) => readFile(path, true), [readFile]);
  usePastedScreenshot({ enabled: step.kind === "choose", onPath: readPasted, onNotice: notice });

  // The reading's two clocks, from the moment it started.
  const readingFile = step.kind === "reading" ? step.filePath : null;
  useEffect(() => {
    if (readingFile === null) return;
    const slow = setTimeout(() => dispatch({ type: "slow" }), SLOW_AFTER_MS);
    const stop = setTimeout(() => dispatch({ type: "stopWaiting" }), STOP_WAITING_AFTER_MS);
    return () => {
      clearTimeout(slow);
      clearTimeout(stop);
    };
  }, [readingFile]);

  const draftSaving = useDraftSaving(step.kind === "review" ? step.review : null);

  const onConfirmed = (rows: readonly ConfirmRow[]) => {
    draftSaving.discard();
    const summary = { total: rows.reduce((sum, row) => sum + row.amount_cents, 0), count: rows.length, categories: categoryCount(rows) };
    toast.success(t("import.transactionsImported", { total: money.text(summary.total), summary: summaryLine(summary) }));
    dispatch({ type: "confirmed", rows, categories: summary.categories });
  };

  return (
    <div className="flex flex-col gap-section-gap">
      <SurfaceHeading>{t("import.import")}</SurfaceHeading>
      {(step.kind === "choose" || step.kind === "validating") && (
        <Choose
          busy={step.kind === "validating"}
          notice={step.kind === "choose" ? step.notice : null}
          onPath={readFile}
          onNotice={notice}
          onResume={(kept) => dispatch({ type: "resume", review: kept })}
        />
      )}
      {step.kind === "reading" && <ReadingSteps fileName={step.fileName} stage={step.stage} message={step.message} slow={step.slow} />}
      {step.kind === "stopped" && (
        <section role="alert" className={`${CARD} space-y-2`}>
          <h2 className="text-h3 text-ink">{t("import.timedOutTitle")}</h2>
          <p className="text-body text-ink-dim">{t("import.timedOutBody")}</p>
          <button type="button" onClick={() => dispatch({ type: "restart" })} className={PRIMARY_BUTTON}>
            {t("import.importAnother")}
          </button>
        </section>
      )}
      {step.kind === "failed" && (
        <ReadFailure failure={step.failure} onRetry={() => readFile(step.filePath)} onRestart={() => dispatch({ type: "restart" })} />
      )}
      {step.kind === "review" && (
        <ReviewScreen review={step.review} onChange={changeReview} beforeConfirm={draftSaving.flush} onConfirmed={onConfirmed} />
      )}
      {step.kind === "done" && <ImportDone summary={step.summary} onAgain={() => dispatch({ type: "restart" })} />}
    </div>
  );
}

interface ChooseProps {
  busy: boolean;
  notice: string | null;
  onPath: (path: string) => unknown;
  onNotice: (message: string) => unknown;
  onResume: (review: Review) => unknown;
}

function Choose({ busy, notice, onPath, onNotice, onResume }: ChooseProps) {
  const { t } = useTranslation();
  // Read each time the step is shown: a review left on another visit is offered back.
  const [draft, setDraft] = useState(loadDraft);
  const discard = () => {
    removeDraft();
    setDraft(null);
  };
  return (
    <>
      {draft && !busy && (
        <section className={`${CARD} flex flex-wrap items-center justify-between gap-3`} aria-labelledby="import-draft-heading">
          <div className="flex items-start gap-3">
            <FileText aria-hidden className="mt-0.5 size-5 text-brand" />
            <div>
              <h2 id="import-draft-heading" className="text-h3 text-ink">
                {t("import.draftFoundTitle")}
              </h2>
              <p className="text-body text-ink-dim">{t("import.draftFoundBody", { count: draftCount(draft) })}</p>
            </div>
          </div>
          <div className="flex gap-2">
            <button type="button" onClick={() => void onResume(draft)} className={PRIMARY_BUTTON}>
              {t("import.draftResume")}
            </button>
            <button type="button" onClick={discard} className={SECONDARY_BUTTON}>
              {t("import.draftDiscard")}
            </button>
          </div>
        </section>
      )}
      <DropZone busy={busy} onPath={onPath} onNotice={onNotice} />
      <div role="status" className="min-h-6 text-body">
        {busy && <span className="text-ink-dim">{t("import.validating")}</span>}
        {notice && <span className="text-over-ink">{notice}</span>}
      </div>
    </>
  );
}
