// The page's modules import one another without a circle: the route tree
// imports the shell and the screens, never the other way round. A circle
// makes module start-up order matter and hides which layer owns what.
import fs from "node:fs";
import path from "node:path";
import { expect, test } from "vitest";

const SOURCE_ROOT = path.resolve(import.meta.dirname);

function sourceFiles(folder: string): string[] {
  return fs.readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const full = path.join(folder, entry.name);
    if (entry.isDirectory()) return sourceFiles(full);
    return /\.tsx?$/.test(entry.name) && !/\.test\.tsx?$/.test(entry.name) ? [full] : [];
  });
}

/** Each file's imports of other files of the page, type-only ones included. */
function importGraph(files: Map<string, string>): Map<string, string[]> {
  const resolve = (from: string, specifier: string) => {
    const base = path.join(path.dirname(from), specifier);
    return ["", ".ts", ".tsx", "/index.ts", "/index.tsx"].map((end) => base + end).find((each) => files.has(each));
  };
  const graph = new Map<string, string[]>();
  for (const [file, text] of files) {
    const targets = [...text.matchAll(/(?:import|export)\s[^;]*?from\s+"(\.[^"]+)"/gs)]
      .map((match) => resolve(file, match[1]))
      .filter((target): target is string => target !== undefined);
    graph.set(file, targets);
  }
  return graph;
}

/** One circle of imports, as the files along it, or nothing. */
function findCircle(graph: Map<string, string[]>): string[] | undefined {
  const state = new Map<string, "open" | "done">();
  const trail: string[] = [];
  const visit = (file: string): string[] | undefined => {
    state.set(file, "open");
    trail.push(file);
    for (const next of graph.get(file) ?? []) {
      if (state.get(next) === "open") return [...trail.slice(trail.indexOf(next)), next];
      if (!state.has(next)) {
        const circle = visit(next);
        if (circle) return circle;
      }
    }
    trail.pop();
    state.set(file, "done");
    return undefined;
  };
  for (const file of graph.keys()) {
    if (state.has(file)) continue;
    const circle = visit(file);
    if (circle) return circle;
  }
  return undefined;
}

test("no module of the page imports itself through others", () => {
  const files = new Map(sourceFiles(SOURCE_ROOT).map((file) => [file, fs.readFileSync(file, "utf8")]));
  const circle = findCircle(importGraph(files));
  expect(circle?.map((file) => path.relative(SOURCE_ROOT, file))).toBeUndefined();
});

test("a planted circle is found", () => {
  const files = new Map([
    ["/p/router.tsx", 'import { shellRoute } from "./routes/shell";'],
    ["/p/routes/shell.tsx", 'import { AppShell } from "../shell/AppShell";'],
    ["/p/shell/AppShell.tsx", 'import type { AppPath } from "../router";'],
    ["/p/leaf.ts", "export const x = 1;"],
  ]);
  expect(findCircle(importGraph(files))).toEqual([
    "/p/router.tsx",
    "/p/routes/shell.tsx",
    "/p/shell/AppShell.tsx",
    "/p/router.tsx",
  ]);
});
