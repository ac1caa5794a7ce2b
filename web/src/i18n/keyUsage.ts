// Which translation keys the page's code names. A key is used when its exact
// text appears as a string in the code (t("nav.today"), titleKey: "nav.budget",
// a table of keys), when its plural partner is used, or when it starts with a
// prefix the code completes at run time (`financialHealth.card.action.${key}`).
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

export function scanSources(sources: readonly string[]): KeyUsage {
  const usage: KeyUsage = { quoted: new Set(), prefixes: new Set(), called: new Set() };
  for (const source of sources) {
    for (const match of source.matchAll(QUOTED_KEY)) usage.quoted.add(match[1]);
    for (const match of source.matchAll(KEY_PREFIX)) usage.prefixes.add(match[1]);
    for (const match of source.matchAll(T_CALL)) usage.called.add(match[1]);
  }
  return usage;
}

export function isUsed(key: string, usage: KeyUsage): boolean {
  const plain = key.replace(/_one$/, "");
  return usage.quoted.has(key) || usage.quoted.has(plain) || [...usage.prefixes].some((prefix) => key.startsWith(prefix));
}
