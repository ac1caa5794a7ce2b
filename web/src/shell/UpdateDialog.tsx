// The update dialog. Each time the shell is mounted it asks the updater once;
// a failed check is only written to the console. When an update exists it
// shows the version and the release notes (markdown, raw HTML dropped), then
// downloads with a whole-percent progress bar and restarts the program. Any
// failure closes the dialog with one toast.
import { Dialog } from "radix-ui";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import Markdown from "react-markdown";
import remarkGfm from "remark-gfm";
import { toast } from "sonner";
import { plugins, type AvailableUpdate, type UpdateProgress } from "../bridge";

type Phase =
  | { kind: "idle" }
  | { kind: "offered"; update: AvailableUpdate }
  | { kind: "downloading"; update: AvailableUpdate; percent: number }
  | { kind: "restarting"; update: AvailableUpdate };

/** Whole percent of a download: accumulated chunks over the total length, 100 when finished. */
export function progressPercent(total: number | null, received: number, finished: boolean): number {
  if (finished) return 100;
  if (!total || total <= 0) return 0;
  return Math.min(100, Math.floor((received / total) * 100));
}

export function UpdateDialog() {
  const { t } = useTranslation();
  const [phase, setPhase] = useState<Phase>({ kind: "idle" });

  useEffect(() => {
    let cancelled = false;
    plugins.checkForUpdate().then(
      (update) => {
        if (!cancelled && update) setPhase({ kind: "offered", update });
      },
      (error) => console.error("Update check failed:", error),
    );
    return () => {
      cancelled = true;
    };
  }, []);

  const install = async (update: AvailableUpdate) => {
    let total: number | null = null;
    let received = 0;
    const onProgress = (progress: UpdateProgress) => {
      if (progress.event === "Started") total = progress.data.contentLength ?? null;
      if (progress.event === "Progress") received += progress.data.chunkLength;
      setPhase({ kind: "downloading", update, percent: progressPercent(total, received, progress.event === "Finished") });
    };
    setPhase({ kind: "downloading", update, percent: 0 });
    try {
      await plugins.downloadAndInstall(update, onProgress);
      setPhase({ kind: "restarting", update });
      await plugins.restart();
    } catch (error) {
      console.error("Update failed:", error);
      setPhase({ kind: "idle" });
      toast.error(t("update.failed"));
    }
  };

  if (phase.kind === "idle") return null;
  const busy = phase.kind !== "offered";
  const title =
    phase.kind === "offered"
      ? `${t("update.available")} — v${phase.update.version}`
      : phase.kind === "downloading"
        ? t("update.downloading")
        : t("update.restarting");

  return (
    <Dialog.Root open onOpenChange={(open) => !open && !busy && setPhase({ kind: "idle" })}>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-40 bg-scrim" />
        <Dialog.Content
          aria-describedby={undefined}
          onEscapeKeyDown={(event) => busy && event.preventDefault()}
          onInteractOutside={(event) => busy && event.preventDefault()}
          className="fixed top-1/2 left-1/2 z-50 flex max-h-[80vh] w-[min(520px,calc(100vw-40px))] -translate-x-1/2 -translate-y-1/2 flex-col gap-4 rounded-xl border border-line bg-card p-card-pad text-ink shadow-floating"
        >
          <Dialog.Title className="text-h2">{title}</Dialog.Title>
          {phase.kind === "offered" && (
            <>
              <div className="min-h-0 overflow-y-auto text-body text-ink-dim [&_a]:text-brand-ink [&_li]:ml-5 [&_ul]:list-disc">
                {phase.update.body?.trim() ? (
                  <Markdown remarkPlugins={[remarkGfm]} skipHtml>
                    {phase.update.body}
                  </Markdown>
                ) : (
                  <p>{t("update.newVersion")}</p>
                )}
              </div>
              <div className="flex justify-end gap-2">
                <Dialog.Close className="min-h-target rounded-md border border-line px-3 text-label hover:bg-hover">
                  {t("update.notNow")}
                </Dialog.Close>
                <button
                  type="button"
                  onClick={() => void install(phase.update)}
                  className="min-h-target rounded-md bg-brand px-3 text-label text-brand-on"
                >
                  {t("update.updateRestart")}
                </button>
              </div>
            </>
          )}
          {phase.kind === "downloading" && (
            <div
              role="progressbar"
              aria-valuemin={0}
              aria-valuemax={100}
              aria-valuenow={phase.percent}
              aria-label={t("update.downloading")}
              className="h-2 overflow-hidden rounded-full bg-track"
            >
              <div className="h-full bg-brand" style={{ width: `${phase.percent}%` }} />
            </div>
          )}
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
