// The key check: every key the code asks for exists in the tables, and every
// key of the tables is used by the code, except the keys listed as pending
// (screens not built yet) in keyList.ts. A pending key that the code now
// uses must leave the list.
import fs from "node:fs";
import path from "node:path";
import { describe, expect, test } from "vitest";
import en from "./en.json";
import { PENDING } from "./keyList";
import { isUsed, scanSources } from "./keyUsage";

const SOURCE_ROOT = path.resolve(import.meta.dirname, "..");

function sourceFiles(folder: string): string[] {
  return fs.readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const full = path.join(folder, entry.name);
    if (entry.isDirectory()) return full === path.join(SOURCE_ROOT, "test") ? [] : sourceFiles(full);
    const isCode = /\.tsx?$/.test(entry.name) && !/\.test\.tsx?$/.test(entry.name) && !entry.name.endsWith(".generated.ts");
    return isCode && path.dirname(full) !== import.meta.dirname ? [full] : [];
  });
}

const usage = scanSources(sourceFiles(SOURCE_ROOT).map((file) => fs.readFileSync(file, "utf8")));
const keys = Object.keys(en);
const pending = new Set(Object.values(PENDING).flat());

describe("key check", () => {
  test("every key the code asks for is in the tables", () => {
    expect([...usage.called].filter((key) => !(key in en))).toEqual([]);
  });

  test("every key of the tables is used, or pending", () => {
    expect(keys.filter((key) => !isUsed(key, usage) && !pending.has(key))).toEqual([]);
  });

  test("no pending key is used already", () => {
    expect([...pending].filter((key) => isUsed(key, usage))).toEqual([]);
  });

  test("every pending key is in the tables", () => {
    expect([...pending].filter((key) => !(key in en))).toEqual([]);
  });
});
