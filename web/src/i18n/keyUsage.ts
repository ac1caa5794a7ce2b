// Which translation keys the page's code names. A key is used when its exact
// text appears as a string in the code (t("nav.today"), titleKey: "nav.budget",
// a table of keys), when its plural partner is used, or when it belongs to a
// family (keyList.ts's FAMILIES) whose prefix the code completes at run time
// (`financialHealth.card.action.${key}`).
// Read by the key check in keyCheck.test.ts.

const QUOTED_KEY = /["'`]([a-zA-Z]+\.[a-zA-Z0-9_.]+)["'`]/g;
const KEY_PREFIX = /`([a-zA-Z]+\.[a-zA-Z0-9_.]*\.)\$\{/g;
const T_CALL = /\bt\(\s*["']([^"']+)["']/g;

export interface KeyUsage {
  quoted: Set<string>;
  prefixes: Set<string>;
  /** The first argument of every t("...") call with a literal key. */
  called: Set<string>;
}

export type Families = Record<string, readonly string[]>;

export function scanSources(sources: readonly string[]): KeyUsage {
  const usage: KeyUsage = { quoted: new Set(), prefixes: new Set(), called: new Set() };
  for (const source of sources) {
    for (const match of source.matchAll(QUOTED_KEY)) usage.quoted.add(match[1]);
    for (const match of source.matchAll(KEY_PREFIX)) usage.prefixes.add(match[1]);
    for (const match of source.matchAll(T_CALL)) usage.called.add(match[1]);
  }
  return usage;
}

/** Every key of the families whose prefix the code completes. */
export function familyKeys(usage: KeyUsage, families: Families): string[] {
  return [...usage.prefixes].flatMap((prefix) => (families[prefix] ?? []).map((value) => prefix + value));
}

export function isUsed(key: string, usage: KeyUsage, families: Families): boolean {
  const plain = key.replace(/_one$/, "");
  return usage.quoted.has(key) || usage.quoted.has(plain) || familyKeys(usage, families).includes(plain);
}

/**
 * The counting keys that some place in the code names without a count: the
 * text that follows the key, up to the end of its statement, must pass
 * `count`, or the singular is never chosen.
 */
export function keysNamedWithoutCount(countingKeys: readonly string[], sources: readonly string[]): string[] {
  const found = new Set<string>();
  for (const key of countingKeys) {
    const quoted = new RegExp(`["'\`]${key.replaceAll(".", "\\.")}["'\`]`, "g");
    for (const source of sources) {
      for (const match of source.matchAll(quoted)) {
        const rest = source.slice(match.index + match[0].length, match.index + match[0].length + 400);
        const statement = rest.split(/;|\n\s*\n/)[0];
        if (!/\bcount\b/.test(statement)) found.add(key);
      }
    }
  }
  return [...found].sort();
}
