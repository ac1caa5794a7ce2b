// Your data: a copy of the database, restoring one, budget templates (the
// built-in starters, saving and opening a template file) and erasing
// everything. One action runs at a time: every button waits meanwhile, and a
// failure shows in the banner above the groups.
import { useIsMutating, useQuery } from "@tanstack/react-query";
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { toast } from "sonner";
import { SECONDARY_BUTTON } from "../../components/FormField";
import type { CommandError } from "../../errors";
import { budgetQueries, useApplySystemTemplate } from "../../queries/budget";
import { useExportBackup, useExportBudgetTemplate, useImportBackup, useImportBudgetTemplate } from "../../queries/settings";
import type { SystemTemplateSummary } from "../../records";
import { DangerZone } from "./DangerZone";
import { DATA_SCOPE, failureText, OPENED_TEXTS, STARTER_TEXTS, templateResultText } from "./dataOutcomes";
import { SectionIntro, SettingsGroup, SettingsRow } from "./SettingsParts";

const STARTER_ID = "canadian-starter";

/** Whether any of the section's actions is running. */
function useDataBusy(): boolean {
  return useIsMutating({ mutationKey: [DATA_SCOPE] }) > 0;
}

export function DataSection() {
  const { t } = useTranslation();
  const [banner, setBanner] = useState<string | null>(null);
  const busy = useDataBusy();
  const failed = (fallbackKey: string) => (error: CommandError) => setBanner(failureText(error, fallbackKey, t));

  /** The options of one action: its toast when it did something (a cancelled dialog does nothing), its banner text on failure. */
  const action = <R,>(toastOf: (reply: NonNullable<R>) => string, fallbackKey: string) => ({
    scope: DATA_SCOPE,
    onSuccess: (reply: R) => {
      if (reply) toast.success(toastOf(reply));
    },
    onError: failed(fallbackKey),
  });

  const backup = useExportBackup(action((saved) => t("sidebar.backupSaved", { path: saved.path }), "sidebar.backupFailed"));
  const restore = useImportBackup(action(() => t("sidebar.restoreSuccess"), "sidebar.restoreFailed"));
  const saveTemplate = useExportBudgetTemplate(
    action((saved) => t("settings.templateSaved", { path: saved.path }), "settings.templateSaveFailed"),
  );
  const openTemplate = useImportBudgetTemplate(
    action((result) => templateResultText(result, OPENED_TEXTS, t), "settings.templateImportFailed"),
  );

  /** Starts an action with the banner cleared. */
  const run = (action: { mutate: () => void }) => () => {
    setBanner(null);
    action.mutate();
  };

  return (
    <>
      <SectionIntro title={t("settings.yourDataTitle")} description={t("settings.yourDataDescription")} />
      {banner && <FailureBanner text={banner} />}
      <SettingsGroup title={t("settings.sectionBackup")}>
        <SettingsRow title={t("settings.backupSaveTitle")} description={t("settings.backupSaveBody")}>
          <button type="button" className={SECONDARY_BUTTON} disabled={busy} onClick={run(backup)}>
            {backup.isPending ? t("settings.backupSaving") : t("settings.backupSaveAction")}
          </button>
        </SettingsRow>
        <SettingsRow title={t("settings.dataLocationTitle")} description={t("settings.dataLocationUnknown")} />
      </SettingsGroup>
      <SettingsGroup title={t("settings.sectionRestore")}>
        <SettingsRow title={t("settings.restoreTitle")} description={t("settings.restoreBody")}>
          <button type="button" className={SECONDARY_BUTTON} disabled={busy} onClick={run(restore)}>
            {restore.isPending ? t("settings.restoring") : t("settings.restoreAction")}
          </button>
        </SettingsRow>
        <div className="p-card-pad">
          <p className="text-label text-caution-ink">{t("settings.restoreWarningTitle")}</p>
          <p className="text-caption text-ink-dim">{t("settings.restoreWarningBody")}</p>
        </div>
      </SettingsGroup>
      <SettingsGroup title={t("settings.sectionExport")}>
        <p className="p-card-pad text-body text-ink">{t("settings.exportOwnershipLine")}</p>
        <SettingsRow title={t("settings.exportUnavailableTitle")} description={t("settings.exportUnavailableBody")} />
      </SettingsGroup>
      <SettingsGroup title={t("settings.sectionTemplates")}>
        <StarterTemplates busy={busy} onStart={() => setBanner(null)} onFailure={failed("settings.templateApplyFailed")} />
        <SettingsRow title={t("settings.templateExportTitle")} description={t("settings.templateExportBody")}>
          <button type="button" className={SECONDARY_BUTTON} disabled={busy} onClick={run(saveTemplate)}>
            {saveTemplate.isPending ? t("settings.templateExporting") : t("settings.templateExportAction")}
          </button>
        </SettingsRow>
        <SettingsRow title={t("settings.templateImportTitle")} description={t("settings.templateImportBody")}>
          <button type="button" className={SECONDARY_BUTTON} disabled={busy} onClick={run(openTemplate)}>
            {openTemplate.isPending ? t("settings.templateImporting") : t("settings.templateImportAction")}
          </button>
        </SettingsRow>
      </SettingsGroup>
      <DangerZone busy={busy} backingUp={backup.isPending} onBackup={run(backup)} />
    </>
  );
}

/**
 * The failure of the last action. The button that ran may sit far down the
 * page, out of sight of the banner: on appearing, the banner scrolls into view
 * and takes the focus, so the person sees it and a screen reader reads it from
 * there.
 */
function FailureBanner({ text }: { text: string }) {
  const banner = useRef<HTMLParagraphElement>(null);
  useEffect(() => {
    banner.current?.scrollIntoView({ block: "nearest" });
    banner.current?.focus({ preventScroll: true });
  }, [text]);
  return (
    <p ref={banner} role="alert" tabIndex={-1} className="mb-6 scroll-my-6 rounded-lg bg-over-bg p-3 text-label text-over-ink outline-none">
      {text}
    </p>
  );
}

interface StarterTemplatesProps {
  busy: boolean;
  onStart: () => void;
  onFailure: (error: CommandError) => void;
}

function StarterTemplates({ busy, onStart, onFailure }: StarterTemplatesProps) {
  const { t } = useTranslation();
  const templates = useQuery(budgetQueries.systemTemplates());
  const [applying, setApplying] = useState<string | null>(null);
  const apply = useApplySystemTemplate({
    scope: DATA_SCOPE,
    onSuccess: (result) => {
      setApplying(null);
      toast.success(templateResultText(result, STARTER_TEXTS, t));
    },
    onError: (error) => {
      setApplying(null);
      onFailure(error);
    },
  });

  if (templates.isPending) return <SettingsRow title={t("settings.templateStarterLoading")} description="" />;
  if (templates.isError) return <SettingsRow title={t("settings.templateStarterUnavailable")} description="" />;

  const texts = (template: SystemTemplateSummary) =>
    template.id === STARTER_ID
      ? { title: t("settings.templateStarterCanadianName"), body: t("settings.templateStarterCanadianBody") }
      : { title: template.name, body: template.description ?? "" };

  return (
    <>
      {templates.data.map((template) => {
        const { title, body } = texts(template);
        return (
          <SettingsRow key={template.id} title={title} description={body}>
            <button
              type="button"
              className={SECONDARY_BUTTON}
              disabled={busy}
              onClick={() => {
                onStart();
                setApplying(template.id);
                apply.mutate({ template_id: template.id, overrides: [] });
              }}
            >
              {applying === template.id ? t("settings.templateStarterApplying") : t("settings.templateStarterApplyAction")}
            </button>
          </SettingsRow>
        );
      })}
    </>
  );
}
