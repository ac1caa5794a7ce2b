// The key check: every key the code names exists in the tables, every key of
// the tables is used by the code or allowed as unshown (keyList.ts), the keys
// the code builds from data are declared as families, and every counting text
// is given its count. Each check also runs once on a planted fault.
import fs from "node:fs";
import path from "node:path";
import { describe, expect, test } from "vitest";
import en from "./en.json";
import { FAMILIES, UNSHOWN } from "./keyList";
import { familyKeys, isUsed, keysNamedWithoutCount, scanSources, type Families, type KeyUsage } from "./keyUsage";

const SOURCE_ROOT = path.resolve(import.meta.dirname, "..");

function sourceFiles(folder: string): string[] {
  return fs.readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const full = path.join(folder, entry.name);
    if (entry.isDirectory()) return full === path.join(SOURCE_ROOT, "test") ? [] : sourceFiles(full);
    const isCode = /\.tsx?$/.test(entry.name) && !/\.test\.tsx?$/.test(entry.name) && !entry.name.endsWith(".generated.ts");
    return isCode && path.dirname(full) !== import.meta.dirname ? [full] : [];
  });
}

const sources = sourceFiles(SOURCE_ROOT).map((file) => fs.readFileSync(file, "utf8"));
const usage = scanSources(sources);
const table: Record<string, string> = en;
const namespaces = new Set(Object.keys(table).map((key) => key.split(".")[0]));
const unshown = new Set(Object.values(UNSHOWN).flat());
const countingKeys = Object.keys(table)
  .filter((key) => key.endsWith("_one"))
  .map((key) => key.slice(0, -4));

/** Keys the code names, literally or through a family, that the table lacks. */
function missingKeys(found: KeyUsage, families: Families, keys: Record<string, string>): string[] {
  const named = [...found.called, ...[...found.quoted].filter((text) => namespaces.has(text.split(".")[0])), ...familyKeys(found, families)];
  return [...new Set(named)].filter((key) => !(key in keys)).sort();
}

/** Prefixes the code completes at run time that no family declares. */
function undeclaredPrefixes(found: KeyUsage, families: Families): string[] {
  return [...found.prefixes].filter((prefix) => !(prefix in families));
}

function unusedKeys(found: KeyUsage, allowed: ReadonlySet<string>, keys: Record<string, string>): string[] {
  return Object.keys(keys).filter((key) => !isUsed(key, found, FAMILIES) && !allowed.has(key));
}

describe("key check", () => {
  test("every key the code names is in the tables", () => {
    expect(missingKeys(usage, FAMILIES, table)).toEqual([]);
    const withoutToday = Object.fromEntries(Object.entries(table).filter(([key]) => key !== "nav.today"));
    expect(missingKeys(usage, FAMILIES, withoutToday)).toContain("nav.today");
  });

  test("every key the code builds from data belongs to a declared family", () => {
    expect(undeclaredPrefixes(usage, FAMILIES)).toEqual([]);
    expect(undeclaredPrefixes(scanSources(["t(`budget.kind.${kind}`)"]), FAMILIES)).toEqual(["budget.kind."]);
    const { ["maintenance.tasks."]: _tasks, ...withoutTasks } = FAMILIES;
    expect(missingKeys(usage, { ...withoutTasks, "maintenance.tasks.": ["coolant", "wiper_blades"] }, table)).toEqual(["maintenance.tasks.wiper_blades"]);
  });

  test("every key of the tables is used, or allowed as unshown", () => {
    expect(unusedKeys(usage, unshown, table)).toEqual([]);
    expect(unusedKeys(usage, unshown, { ...table, "nav.neverShown": "Never shown" })).toEqual(["nav.neverShown"]);
  });

  test("no key allowed as unshown is used", () => {
    expect([...unshown].filter((key) => isUsed(key, usage, FAMILIES))).toEqual([]);
    expect(isUsed("nav.today", usage, FAMILIES)).toBe(true);
  });

  test("every key allowed as unshown is in the tables", () => {
    expect([...unshown].filter((key) => !(key in table))).toEqual([]);
  });

  test("every counting text the code names is given its count", () => {
    expect(countingKeys).toContain("import.confirmButton");
    expect(keysNamedWithoutCount(countingKeys, sources)).toEqual([]);
    expect(keysNamedWithoutCount(countingKeys, ['t("import.confirmButton", { total });'])).toEqual(["import.confirmButton"]);
  });
});
