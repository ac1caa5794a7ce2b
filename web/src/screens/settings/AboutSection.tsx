// About: the version with its stage, what is worth knowing before relying on
// Lodra, and how the data file is (not) protected.
import { useQuery } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { appQueries } from "../../queries/app";
import { SectionIntro, SettingsGroup } from "./SettingsParts";

const LIMIT_KEYS = [
  "settings.aboutLimitLocal",
  "settings.aboutLimitNoBank",
  "settings.aboutLimitSingleUser",
  "settings.aboutLimitNotAdvice",
  "settings.aboutLimitEarly",
] as const;

export function AboutSection() {
  const { t } = useTranslation();
  const version = useQuery(appQueries.version());
  return (
    <>
      <SectionIntro title={t("settings.aboutTitle")} description={t("settings.aboutDescription")} />
      <SettingsGroup title={t("settings.aboutVersionLabel")}>
        <div className="flex items-center gap-3 p-card-pad">
          <span className="text-body tabular-nums text-ink">{version.data ?? (version.isError ? "—" : t("common.loading"))}</span>
          <span className="rounded-full bg-caution-bg px-2 py-0.5 text-caption text-caution-ink">{t("settings.aboutStage")}</span>
        </div>
      </SettingsGroup>
      <SettingsGroup title={t("settings.aboutLimitsTitle")}>
        <ul className="list-disc space-y-2 py-card-pad pl-10 pr-card-pad text-body text-ink">
          {LIMIT_KEYS.map((key) => (
            <li key={key}>{t(key)}</li>
          ))}
        </ul>
      </SettingsGroup>
      <SettingsGroup title={t("settings.aboutStorageTitle")}>
        <p className="p-card-pad text-body text-ink">{t("settings.aboutStorageBody")}</p>
      </SettingsGroup>
    </>
  );
}
