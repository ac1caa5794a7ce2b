// Delete everything: what goes and what stays, a copy first, and erasing
// after the confirm word is typed. Afterwards the program starts again on the
// empty profile; when it cannot, or when the database was emptied but could
// not be compacted, the panel says the data is gone and asks for a restart.
import { ChevronDown } from "lucide-react";
import { useId, useState } from "react";
import { useTranslation } from "react-i18next";
import { plugins } from "../../bridge";
import { ConfirmByTypingDialog } from "../../components/ConfirmByTypingDialog";
import { useDeleteAllData } from "../../queries/settings";
import { DATA_SCOPE } from "./dataOutcomes";

interface DangerZoneProps {
  busy: boolean;
  /** "Save a copy first" is the section's own backup action. */
  backingUp: boolean;
  onBackup: () => void;
}

export function DangerZone({ busy, backingUp, onBackup }: DangerZoneProps) {
  const { t } = useTranslation();
  const panelId = useId();
  const [open, setOpen] = useState(false);
  const [asking, setAsking] = useState(false);
  const [dialogError, setDialogError] = useState<string | null>(null);
  const [panelMessage, setPanelMessage] = useState<string[]>([]);

  const erase = useDeleteAllData({
    scope: DATA_SCOPE,
    onSuccess: async () => {
      setAsking(false);
      try {
        await plugins.restart();
      } catch {
        setPanelMessage([t("settings.dangerZoneRestartFailed")]);
      }
    },
    onError: (error) => {
      if (error.type === "file") {
        // The tables were emptied before the file failed: the data is gone.
        setAsking(false);
        setPanelMessage([error.message, t("settings.dangerZoneRestartFailed")]);
      } else {
        setDialogError(error.message);
      }
    },
  });

  return (
    <section aria-labelledby={`${panelId}-title`} className="mb-6 rounded-xl border border-over bg-card">
      <h3 id={`${panelId}-title`}>
        <button
          type="button"
          aria-expanded={open}
          aria-controls={panelId}
          onClick={() => setOpen(!open)}
          className="flex w-full items-center justify-between gap-3 p-card-pad text-left"
        >
          <span>
            <span className="block text-label text-over-ink">{t("settings.dangerZone")}</span>
            <span className="block text-caption text-ink-dim">{t("settings.dangerZoneDescription")}</span>
          </span>
          <ChevronDown aria-hidden className={`size-4 shrink-0 text-ink-dim transition-transform ${open ? "rotate-180" : ""}`} />
        </button>
      </h3>
      {panelMessage.length > 0 && (
        <div role="alert" className="mx-card-pad mb-card-pad space-y-1 rounded-lg bg-over-bg p-3 text-label text-over-ink">
          {panelMessage.map((line) => (
            <p key={line}>{line}</p>
          ))}
        </div>
      )}
      <div id={panelId} hidden={!open} className="space-y-4 border-t border-line p-card-pad">
        <div className="grid gap-4 sm:grid-cols-2">
          <div>
            <p className="text-label text-ink">{t("settings.dangerZoneDeletedTitle")}</p>
            <p className="text-caption text-ink-dim">{t("settings.dangerZoneDeletedList")}</p>
          </div>
          <div>
            <p className="text-label text-ink">{t("settings.dangerZoneKeptTitle")}</p>
            <p className="text-caption text-ink-dim">{t("settings.dangerZoneKeptList")}</p>
          </div>
        </div>
        <div className="flex flex-wrap gap-2">
          <button type="button" className="min-h-target rounded-md border border-line px-3 text-label hover:bg-hover disabled:opacity-60" disabled={busy} onClick={onBackup}>
            {backingUp ? t("settings.dangerZoneExporting") : t("settings.dangerZoneExportBackup")}
          </button>
          <button
            type="button"
            className="min-h-target rounded-md bg-over px-3 text-label text-over-on hover:opacity-90 disabled:opacity-60"
            disabled={busy}
            onClick={() => {
              setDialogError(null);
              setAsking(true);
            }}
          >
            {t("settings.dangerZoneDeleteAll")}
          </button>
        </div>
      </div>
      <ConfirmByTypingDialog
        open={asking}
        onOpenChange={setAsking}
        title={t("settings.dangerZoneDialogTitle")}
        description={t("settings.dangerZoneDialogDescription")}
        word={t("settings.dangerZoneConfirmWord")}
        typeToConfirmLabel={t("settings.dangerZoneTypeToConfirm", { word: t("settings.dangerZoneConfirmWord") })}
        confirmLabel={t("settings.dangerZoneConfirmDelete")}
        busyLabel={t("settings.dangerZoneDeleting")}
        busy={erase.isPending}
        error={dialogError}
        onConfirm={() => {
          setDialogError(null);
          erase.mutate();
        }}
      />
    </section>
  );
}
