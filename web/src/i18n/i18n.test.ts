import { describe, expect, test } from "vitest";
import { readStored, STORAGE_KEYS, writeStored } from "../storage";
import en from "./en.json";
import fr from "./fr.json";
import { aiLocale, createI18n, toLanguage } from "./index";
import { ADDED, COMPLETE, PARTIAL } from "./keyList";

const tables = { en: en as Record<string, string>, fr: fr as Record<string, string> };
const placeholders = (text: string) => [...text.matchAll(/\{\{(\w+)\}\}/g)].map((match) => match[1]).sort();
const namespaceOf = (key: string) => key.split(".")[0];
// Keys of the frame itself (the "not available yet" state and the error screen).
const FRAME_NAMESPACE = "frame";

describe("translation tables", () => {
  test("English and French hold the same keys", () => {
    expect(Object.keys(tables.fr).sort()).toEqual(Object.keys(tables.en).sort());
  });

  test("each key has the same placeholders in both languages", () => {
    for (const key of Object.keys(tables.en)) expect(placeholders(tables.fr[key]), key).toEqual(placeholders(tables.en[key]));
  });

  test("every singular key has its plural partner", () => {
    for (const key of Object.keys(tables.en).filter((name) => name.endsWith("_one"))) {
      expect(tables.en, key).toHaveProperty([key.slice(0, -4)]);
    }
  });

  test("no text is empty", () => {
    for (const [language, table] of Object.entries(tables)) {
      for (const [key, text] of Object.entries(table)) expect(text.trim(), `${language} ${key}`).not.toBe("");
    }
  });

  test.each(Object.entries(COMPLETE))("namespace %s is complete", (namespace, names) => {
    const present = Object.keys(tables.en).filter((key) => namespaceOf(key) === namespace);
    expect(present.sort()).toEqual(names.map((name) => `${namespace}.${name}`).sort());
  });

  test("every other key belongs to the product's key list", () => {
    for (const key of Object.keys(tables.en)) {
      const namespace = namespaceOf(key);
      if (namespace in COMPLETE || namespace === FRAME_NAMESPACE) continue;
      if (ADDED[namespace]?.includes(key.slice(namespace.length + 1))) continue;
      expect(PARTIAL[namespace]?.map((name) => `${namespace}.${name}`), key).toContain(key);
    }
  });

  test("the telling rows read as fixed", () => {
    const rows: Array<[string, string, string]> = [
      ["nav.today", "Today", "Aujourd'hui"],
      ["nav.spending", "Spending", "Dépenses"],
      ["common.save", "Save", "Enregistrer"],
      ["common.cancel", "Cancel", "Annuler"],
      ["validation.required", "This field is required", "Ce champ est requis"],
      ["datasets.title", "Welcome to Lodra", "Bienvenue dans Lodra"],
    ];
    for (const [key, english, french] of rows) {
      expect(tables.en[key]).toBe(english);
      expect(tables.fr[key]).toBe(french);
    }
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
