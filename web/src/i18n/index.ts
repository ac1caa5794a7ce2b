// The translation layer: two flat tables (English, French) under dotted keys,
// {{name}} placeholders, and a "_one" key for the singular of a counting text,
// picked by the language's CLDR plural rule (English: 1; French: 0 and 1).
// English fills in any key a table lacks. The language comes only from local
// storage, so a first start is English whatever the system says; switching
// needs no reload: every text re-renders and the document's lang follows.
import i18next, { type i18n as I18n } from "i18next";
import { initReactI18next } from "react-i18next";
import { readStored, STORAGE_KEYS, writeStored } from "../storage";
import en from "./en.json";
import fr from "./fr.json";

export const LANGUAGES = ["en", "fr"] as const;
export type Language = (typeof LANGUAGES)[number];

/** "fr-CA" is French, anything else (or nothing) English. */
export function toLanguage(value: string | null | undefined): Language {
  return value?.split("-")[0]?.toLowerCase() === "fr" ? "fr" : "en";
}

/** The locale that commands producing AI text are given. */
export function aiLocale(language: string): "fr" | "en" {
  return language.startsWith("fr") ? "fr" : "en";
}

/**
 * A placeholder the caller gave no value for. On screen it is left empty,
 * never shown as "{{name}}"; under the unit tests it is a fault in the
 * calling code, so it fails the test that rendered it.
 */
function missingValue(text: string, placeholder: RegExpExecArray): string {
  if (import.meta.env.MODE === "test") throw new Error(`no value for ${placeholder[0]} in "${text}"`);
  return "";
}

export function createI18n(language: Language = toLanguage(readStored(STORAGE_KEYS.language))): I18n {
  const instance = i18next.createInstance();
  instance.on("languageChanged", (next) => {
    writeStored(STORAGE_KEYS.language, toLanguage(next));
    document.documentElement.lang = toLanguage(next);
  });
  void instance.use(initReactI18next).init({
    resources: { en: { translation: en }, fr: { translation: fr } },
    lng: language,
    fallbackLng: "en",
    supportedLngs: LANGUAGES,
    // Keys are flat names that contain dots; nothing is nested.
    keySeparator: false,
    nsSeparator: false,
    // React escapes text itself; escaping here would show "&amp;" to people.
    interpolation: { escapeValue: false },
    returnNull: false,
    initAsync: false,
    missingInterpolationHandler: missingValue,
  });
  document.documentElement.lang = language;
  return instance;
}
