import { describe, expect, test, vi } from "vitest";
import { formatIsoDate } from "../dates";
import { formatCents, localeOf } from "../money";
import { readStored, STORAGE_KEYS, writeStored } from "../storage";
import en from "./en.json";
import fr from "./fr.json";
import { aiLocale, createI18n, toLanguage } from "./index";
import { ADDED, KEY_LIST, MENDED, SAME_IN_BOTH } from "./keyList";
import {
  currencyBesidePlaceholder,
  emptyTexts,
  frenchTypographyFaults,
  keysInOneOnly,
  listDifferences,
  lonePlurals,
  placeholderMismatches,
  placeholdersOf,
  type Table,
  untranslated,
} from "./tableChecks";

const tables = { en: en as Table, fr: fr as Table };
const COUNTING_KEYS = Object.keys(tables.en)
  .filter((key) => key.endsWith("_one"))
  .map((key) => key.slice(0, -4));
const LISTED_COUNTING_KEYS = Object.entries(KEY_LIST).flatMap(([namespace, names]) =>
  names.filter((name) => name.endsWith("_one")).map((name) => `${namespace}.${name.slice(0, -4)}`),
);

// Each check on the real tables, then on a copy with one planted fault, which
// it must report: a check that cannot fail proves nothing.
describe("translation tables", () => {
  const planted = (table: Table, changes: Table, removed: readonly string[] = []): Table => {
    const copy = { ...table, ...changes };
    for (const key of removed) delete copy[key];
    return copy;
  };

  test.each([
    ["a key only in English", () => keysInOneOnly(tables.en, tables.fr), () => keysInOneOnly(planted(tables.en, { "nav.extra": "Extra" }), tables.fr), "nav.extra"],
    [
      "a renamed placeholder",
      () => placeholderMismatches(tables.en, tables.fr),
      () => placeholderMismatches(tables.en, planted(tables.fr, { "datasets.profileDeleted": "{{nom}} a été supprimé." })),
      "datasets.profileDeleted",
    ],
    ["a lone singular", () => lonePlurals(tables.en), () => lonePlurals(planted(tables.en, {}, ["income.entryCount"])), "income.entryCount_one"],
    ["an empty text", () => emptyTexts(tables), () => emptyTexts({ ...tables, fr: planted(tables.fr, { "common.save": " " }) }), "fr common.save"],
    [
      "a French text left in English",
      () => untranslated(tables.en, tables.fr, SAME_IN_BOTH),
      () => untranslated(tables.en, planted(tables.fr, { "common.cancel": "Cancel" }), SAME_IN_BOTH),
      "common.cancel",
    ],
    [
      "a key outside the list",
      () => listDifferences(tables.en, KEY_LIST, ADDED).outside,
      () => listDifferences(planted(tables.en, { "nav.extra": "Extra" }), KEY_LIST, ADDED).outside,
      "nav.extra",
    ],
    [
      "a listed key missing",
      () => listDifferences(tables.fr, KEY_LIST, ADDED).missing,
      () => listDifferences(planted(tables.fr, {}, ["nav.today"]), KEY_LIST, ADDED).missing,
      "nav.today",
    ],
    [
      "French punctuation without its no-break space",
      () => frenchTypographyFaults(tables.fr),
      () => frenchTypographyFaults(planted(tables.fr, { "projects.archiveTitle": "Archiver ce projet ?" })),
      "projects.archiveTitle",
    ],
    [
      "a currency symbol written beside an amount",
      () => currencyBesidePlaceholder(tables),
      () => currencyBesidePlaceholder({ ...tables, en: planted(tables.en, { "card.perMonth": "${{amount}} / mo" }) }),
      "en card.perMonth",
    ],
  ] as const)("%s: none in the tables, found when planted", (_fault, onTables, onPlanted, plantedKey) => {
    expect(onTables()).toEqual([]);
    expect(onPlanted()).toContain(plantedKey);
  });

  test("both tables hold the list's keys and the added ones, and nothing else", () => {
    const listed = Object.values(KEY_LIST).flat().length;
    expect(listed).toBe(1468);
    expect(Object.keys(KEY_LIST)).toHaveLength(34);
    expect(Object.keys(tables.en)).toHaveLength(listed + Object.values(ADDED).flat().length);
  });

  test("the list holds its 19 counting pairs", () => {
    expect(LISTED_COUNTING_KEYS).toHaveLength(19);
    for (const key of LISTED_COUNTING_KEYS) expect(KEY_LIST[key.split(".")[0]]).toContain(key.slice(key.indexOf(".") + 1));
  });

  test.each(Object.entries(MENDED))("%s keeps its mended text", (key, beginning) => {
    expect(KEY_LIST[key.split(".")[0]]).toContain(key.slice(key.indexOf(".") + 1));
    expect(tables.en[key].startsWith(beginning)).toBe(true);
    expect(tables.fr[key]).not.toBe(tables.en[key]);
  });

  test("the telling rows read as fixed", () => {
    const rows: Array<[string, string, string]> = [
      ["nav.today", "Today", "Aujourd'hui"],
      ["nav.spending", "Spending", "Dépenses"],
      ["common.save", "Save", "Enregistrer"],
      ["common.cancel", "Cancel", "Annuler"],
      ["validation.required", "This field is required", "Ce champ est requis"],
      ["datasets.title", "Welcome to Lodra", "Bienvenue dans Lodra"],
      ["recurring.committedEachMonth", "{{amount}} committed each month across {{count}} active templates", "{{amount}} engagés chaque mois pour {{count}} modèles actifs"],
      ["recurring.committedEachMonth_one", "{{amount}} committed each month across {{count}} active template", "{{amount}} engagé chaque mois pour {{count}} modèle actif"],
    ];
    for (const [key, english, french] of rows) {
      expect(tables.en[key]).toBe(english);
      expect(tables.fr[key]).toBe(french);
    }
  });
});

// Every counting text in both languages: English takes the singular for 1,
// French for 0 and 1; every other count, large ones included, the plural.
describe("counting texts", () => {
  const fill = (text: string, values: Record<string, string | number>) => text.replace(/\{\{(\w+)\}\}/g, (_, name: string) => String(values[name]));
  const cases = COUNTING_KEYS.flatMap((key) =>
    (["en", "fr"] as const).flatMap((language) => [0, 1, 2, 1_000_000].map((count) => [key, language, count] as const)),
  );

  test.each(cases)("%s in %s with %i", (key, language, count) => {
    const singular = language === "en" ? count === 1 : count === 0 || count === 1;
    const text = tables[language][singular ? `${key}_one` : key];
    const values = Object.fromEntries(placeholdersOf(tables.en[key]).map((name) => [name, name === "count" ? count : `<${name}>`]));
    expect(createI18n(language).t(key, values)).toBe(fill(text, values));
  });
});

// Figures in the chosen language: the formatters write the number (and the
// currency symbol) the language's way; a text places a per cent sign after a
// plain number with French's no-break space.
describe("figures in the chosen language", () => {
  const percent = (value: number, language: string) => new Intl.NumberFormat(localeOf(language), { maximumFractionDigits: 1 }).format(value);

  test.each([
    ["en", formatCents(123456, "en"), "$1,234.56"],
    ["fr", formatCents(123456, "fr"), "1\u00a0234,56\u00a0$"],
    ["en", formatIsoDate("2026-03-01", "en"), "Mar 1, 2026"],
    ["fr", formatIsoDate("2026-03-01", "fr"), "1 mars 2026"],
    ["en", createI18n("en").t("retirement.pensionTaxRateUseEstimate", { rate: percent(12.5, "en") }), "Use our estimate (12.5%)"],
    ["fr", createI18n("fr").t("retirement.pensionTaxRateUseEstimate", { rate: percent(12.5, "fr") }), "Utiliser notre estimation (12,5\u00a0%)"],
    ["fr", new Intl.NumberFormat(localeOf("fr"), { style: "percent", maximumFractionDigits: 1 }).format(0.125), "12,5\u00a0%"],
  ])("%s: %s", (_language, shown, expected) => {
    expect(shown).toBe(expected);
  });
});

describe("plural selection", () => {
  const key = "recurring.committedEachMonth";
  test.each([
    ["en", 0, "$5 committed each month across 0 active templates"],
    ["en", 1, "$5 committed each month across 1 active template"],
    ["en", 2, "$5 committed each month across 2 active templates"],
    ["fr", 0, "$5 engagé chaque mois pour 0 modèle actif"],
    ["fr", 1, "$5 engagé chaque mois pour 1 modèle actif"],
    ["fr", 2, "$5 engagés chaque mois pour 2 modèles actifs"],
    // French "many" (large round numbers) has no key of its own: the plain key serves.
    ["fr", 1_000_000, "$5 engagés chaque mois pour 1000000 modèles actifs"],
  ] as const)("%s with %i", (language, count, expected) => {
    const i18n = createI18n(language);
    expect(i18n.t(key, { amount: "$5", count })).toBe(expected);
  });
});

describe("language", () => {
  test("a first start is English whatever the system language", () => {
    Object.defineProperty(navigator, "language", { value: "fr-CA", configurable: true });
    const i18n = createI18n();
    expect(i18n.language).toBe("en");
    expect(document.documentElement.lang).toBe("en");
  });

  test("the stored language is used, by its language part", () => {
    writeStored(STORAGE_KEYS.language, "fr-CA");
    expect(createI18n().language).toBe("fr");
  });

  test("switching writes the choice and the document's lang, without a reload", async () => {
    const i18n = createI18n("en");
    await i18n.changeLanguage("fr");
    expect(readStored(STORAGE_KEYS.language)).toBe("fr");
    expect(document.documentElement.lang).toBe("fr");
    expect(i18n.t("nav.today")).toBe("Aujourd'hui");
  });

  test("a key missing from French shows its English text", () => {
    const i18n = createI18n("fr");
    i18n.addResource("en", "translation", "test.onlyInEnglish", "Only in English");
    expect(i18n.t("test.onlyInEnglish")).toBe("Only in English");
  });

  test("a placeholder without a value fails a test, and shows empty in the program", () => {
    expect(() => createI18n("en").t("datasets.profileDeleted")).toThrow("no value for {{name}}");
    vi.stubEnv("MODE", "production");
    try {
      expect(createI18n("en").t("datasets.profileDeleted")).toBe(" was deleted.");
    } finally {
      vi.unstubAllEnvs();
    }
  });

  test("values are inserted without escaping", () => {
    expect(createI18n("en").t("datasets.profileDeleted", { name: "Tom & Jerry <3" })).toBe("Tom & Jerry <3 was deleted.");
  });

  test.each([
    ["fr", "fr"],
    ["fr-CA", "fr"],
    ["FR", "fr"],
    ["en-GB", "en"],
    ["de", "en"],
    [null, "en"],
  ])("toLanguage(%s) = %s", (value, expected) => expect(toLanguage(value)).toBe(expected));

  test("AI text is asked for in French only when the language starts with fr", () => {
    expect(aiLocale("fr")).toBe("fr");
    expect(aiLocale("en")).toBe("en");
  });
});
