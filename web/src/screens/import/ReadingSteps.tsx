// The reading's progress: four stages, the current one in progress and the
// earlier ones complete, the core's own message, and the note once the
// reading runs long.
import { Check, Circle, LoaderCircle } from "lucide-react";
import { useTranslation } from "react-i18next";
import { CARD } from "../../components/FormField";
import { STAGES, type Stage } from "./flow";

interface ReadingStepsProps {
  fileName: string;
  stage: Stage | null;
  message: string | null;
  slow: boolean;
}

export function ReadingSteps({ fileName, stage, message, slow }: ReadingStepsProps) {
  const { t } = useTranslation();
  const labels: Record<Stage, string> = {
    uploading: t("import.stepUploading"),
    extracting: t("import.stepExtracting"),
    categorizing: t("import.stepCategorizing"),
    done: t("import.stepDone"),
  };
  // Before the first event the first stage is under way.
  const current = stage === null ? 0 : STAGES.indexOf(stage);
  return (
    <section className={`${CARD} space-y-3`} aria-busy="true">
      <p className="text-label text-ink">{fileName}</p>
      <p className="text-body text-ink-dim">{t("import.fileValidated")}</p>
      <ol aria-label={t("import.progressLabel")} className="space-y-2">
        {STAGES.map((name, index) => {
          const state = index < current || stage === "done" ? "complete" : index === current ? "active" : "pending";
          return (
            <li key={name} className="flex items-center gap-2" aria-current={state === "active" ? "step" : undefined}>
              {state === "complete" && <Check aria-hidden className="size-4 text-brand" />}
              {state === "active" && <LoaderCircle aria-hidden className="size-4 animate-spin text-brand" />}
              {state === "pending" && <Circle aria-hidden className="size-4 text-ink-faint" />}
              <span className={state === "pending" ? "text-ink-dim" : "text-ink"}>{labels[name]}</span>
              <span className="sr-only">
                {", "}
                {state === "complete"
                  ? t("import.statusComplete")
                  : state === "active"
                    ? t("import.statusInProgress")
                    : t("import.statusPending")}
              </span>
            </li>
          );
        })}
      </ol>
      <div role="status" className="space-y-1 text-body text-ink-dim">
        {message && <p>{message}</p>}
        {slow && <p>{t("import.stillWorking")}</p>}
      </div>
    </section>
  );
}
