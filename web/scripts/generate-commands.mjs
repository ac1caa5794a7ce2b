// Writes src/commands.generated.ts, the typed table of every command the page
// can invoke, from the core's command manifest (src/commands/manifest.cpp).
// The manifest is the one place that says which keys a command reads, so the
// page's argument types follow it instead of being typed by hand.
//
// Usage: node scripts/generate-commands.mjs [--check]
//   --check  exits 1 when the generated file is out of date instead of writing it.
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const webRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
export const manifestPath = path.resolve(webRoot, "../src/commands/manifest.cpp");
export const outputPath = path.resolve(webRoot, "src/commands.generated.ts");

// Kinds that name managed states or the application handle: the core supplies
// them, the page never sends them.
const SUPPLIED_BY_CORE = new Set(["DbState", "AiState", "AuthListenerState", "AppHandle"]);

const HELPER_KINDS = {
  text: "string",
  boolean: "bool",
  i64: "i64",
  i32: "i32",
  u32: "u32",
  usize: "usize",
  any_json: "json",
  opt_text: "Option<string>",
  opt_bool: "Option<bool>",
  opt_i64: "Option<i64>",
  opt_i32: "Option<i32>",
};

/** Splits a C++ initializer body at top-level commas. */
function splitTopLevel(body) {
  const parts = [];
  let depth = 0;
  let current = "";
  for (const ch of body) {
    if (ch === "(" || ch === "{") depth++;
    if (ch === ")" || ch === "}") depth--;
    if (ch === "," && depth === 0) {
      parts.push(current.trim());
      current = "";
    } else {
      current += ch;
    }
  }
  if (current.trim()) parts.push(current.trim());
  return parts;
}

function stripComments(source) {
  return source.replace(/\/\/[^\n]*/g, "");
}

/** One parameter written as a constant name or a helper call. */
function parseParam(expression, constants) {
  const call = expression.match(/^(\w+)\(\s*"([^"]+)"\s*(?:,\s*"([^"]+)"\s*)?\)$/);
  if (call) {
    const [, helper, key, kind] = call;
    if (helper === "of_kind") return { key, kind };
    if (!(helper in HELPER_KINDS)) throw new Error(`unknown parameter helper ${helper}`);
    return { key, kind: HELPER_KINDS[helper] };
  }
  const constant = constants.get(expression);
  if (!constant) throw new Error(`unknown parameter ${expression}`);
  return constant;
}

export function parseManifest(source) {
  const text = stripComments(source);
  const constants = new Map();
  for (const [, name, key, kind] of text.matchAll(/constexpr Param (\w+)\{"([^"]+)", "([^"]+)"\};/g)) {
    constants.set(name, { key, kind });
  }

  // Parameter lists, named as the rows name them (namespace-qualified inside a namespace).
  const lists = new Map([["{}", []]]);
  const namespacePattern = /namespace (\w+) \{([\s\S]*?)\n\} /g;
  const listPattern = /constexpr Param (\w+)\[\] = \{([\s\S]*?)\};/g;
  for (const [, space, body] of text.matchAll(namespacePattern)) {
    if (space === "manifest" || space === "") continue;
    for (const [, name, items] of body.matchAll(listPattern)) {
      lists.set(`${space}::${name}`, splitTopLevel(items).map((item) => parseParam(item, constants)));
    }
  }
  const outside = text.replace(/namespace (\w+_params) \{[\s\S]*?\n\} /g, "");
  for (const [, name, items] of outside.matchAll(listPattern)) {
    lists.set(name, splitTopLevel(items).map((item) => parseParam(item, constants)));
  }

  const table = text.match(/constexpr Entry unsorted_entries\[\] = \{([\s\S]*?)\n\};/);
  if (!table) throw new Error("the manifest's table of rows was not found");
  const rowPattern = /\{\s*"(\w+)",\s*(Sync|Async),\s*([\w:]+|\{\}),\s*"([^"]+)",\s*(\w+)\s*\}/g;
  const commands = [];
  for (const [, name, shape, listName, reply, area] of table[1].matchAll(rowPattern)) {
    const params = lists.get(listName);
    if (!params) throw new Error(`unknown parameter list ${listName} of ${name}`);
    commands.push({ name, shape, params, reply, area });
  }
  return commands.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
}

/** A manifest kind word as a TypeScript type. */
function tsType(kind) {
  const generic = kind.match(/^(Option|Vec)<(.+)>$/);
  if (generic) {
    const inner = tsType(generic[2]);
    return generic[1] === "Vec" ? `Array<${inner}>` : `${inner} | null`;
  }
  switch (kind) {
    case "string":
      return "string";
    case "bool":
      return "boolean";
    case "i64":
    case "i32":
    case "u32":
    case "usize":
      return "number";
    case "json":
      return "unknown";
    case "null":
      return "null";
    default:
      return `Rec<"${kind}">`;
  }
}

function argsType(params) {
  const sent = params.filter((param) => !SUPPLIED_BY_CORE.has(param.kind));
  if (sent.length === 0) return "NoArgs";
  const members = sent.map((param) => {
    const optional = param.kind.startsWith("Option<");
    return `${param.key}${optional ? "?" : ""}: ${tsType(param.kind)}`;
  });
  return `{ ${members.join("; ")} }`;
}

export function generate(source) {
  const commands = parseManifest(source);
  const rows = commands.map(
    (command) => `  ${command.name}: { args: ${argsType(command.params)}; reply: ${tsType(command.reply)} };`,
  );
  return [
    "// Generated by scripts/generate-commands.mjs from the core's command manifest",
    "// (src/commands/manifest.cpp). Do not edit: run `npm run generate:commands`.",
    'import type { NoArgs, Rec } from "./records";',
    "",
    `/** Every command of the core (${commands.length}), with the arguments the page sends and the reply. */`,
    "export interface Commands {",
    ...rows,
    "}",
    "",
  ].join("\n");
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const output = generate(fs.readFileSync(manifestPath, "utf8"));
  if (process.argv.includes("--check")) {
    const current = fs.existsSync(outputPath) ? fs.readFileSync(outputPath, "utf8") : "";
    if (current !== output) {
      console.error("src/commands.generated.ts is out of date: run npm run generate:commands");
      process.exit(1);
    }
  } else {
    fs.writeFileSync(outputPath, output);
    console.log(`wrote ${path.relative(webRoot, outputPath)}`);
  }
}
