// General: the same theme, language and masking the rail's controls set (one
// store each, so both places always agree), and why nothing runs while the
// window is closed.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { toLanguage, type Language } from "../../i18n";
import { setTheme, setValuesHidden, usePreferences, type ThemeChoice } from "../../preferences";
import { ChoiceGroup } from "../../components/ChoiceGroup";
import { SectionIntro, SettingsGroup, SettingsRow } from "./SettingsParts";

const THEMES: ReadonlyArray<{ value: ThemeChoice; key: string }> = [
  { value: "light", key: "sidebar.light" },
  { value: "dark", key: "sidebar.dark" },
  { value: "system", key: "sidebar.system" },
];

const LANGUAGES: ReadonlyArray<{ value: Language; key: string }> = [
  { value: "en", key: "sidebar.english" },
  { value: "fr", key: "sidebar.french" },
];

export function GeneralSection() {
  const { t, i18n } = useTranslation();
  const { theme, valuesHidden } = usePreferences();
  const [announcement, setAnnouncement] = useState("");

  const switchLanguage = async (language: Language) => {
    await i18n.changeLanguage(language);
    setAnnouncement(i18n.t("shell.languageChanged"));
  };

  return (
    <>
      <SectionIntro title={t("settings.generalTitle")} description={t("settings.generalDescription")} />
      <SettingsGroup title={t("settings.sectionAppearance")}>
        <SettingsRow title={t("settings.themeTitle")} description={t("settings.themeDescription")}>
          <ChoiceGroup
            label={t("settings.themeGroupLabel")}
            value={theme}
            options={THEMES.map(({ value, key }) => ({ value, label: t(key) }))}
            onChange={setTheme}
          />
        </SettingsRow>
        <SettingsRow title={t("settings.languageTitle")} description={t("settings.languageDescription")}>
          <ChoiceGroup
            label={t("settings.languageGroupLabel")}
            value={toLanguage(i18n.language)}
            options={LANGUAGES.map(({ value, key }) => ({ value, label: t(key) }))}
            onChange={(language) => void switchLanguage(language)}
          />
        </SettingsRow>
      </SettingsGroup>
      <SettingsGroup title={t("settings.sectionPrivacy")}>
        <SettingsRow title={t("settings.hideAmountsTitle")} description={t("settings.hideAmountsDescription")}>
          <button
            type="button"
            role="switch"
            aria-checked={valuesHidden}
            aria-label={t("settings.hideAmountsTitle")}
            onClick={() => setValuesHidden(!valuesHidden)}
            className={`relative h-5 w-9 shrink-0 rounded-full transition-colors ${valuesHidden ? "bg-brand" : "bg-line-strong"}`}
          >
            <span aria-hidden className={`absolute top-0.5 size-4 rounded-full bg-white transition-all ${valuesHidden ? "left-[18px]" : "left-0.5"}`} />
          </button>
        </SettingsRow>
      </SettingsGroup>
      <SettingsGroup title={t("settings.sectionWindow")}>
        <SettingsRow title={t("settings.trayTitle")} description={t("settings.trayDescription")} />
      </SettingsGroup>
      <p aria-live="polite" className="sr-only">
        {announcement}
      </p>
    </>
  );
}
