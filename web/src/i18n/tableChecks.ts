// The checks both translation tables pass, as functions that return what they
// find wrong (an empty list when all is well), so each can be shown failing on
// a planted fault. Run by i18n.test.ts.

export type Table = Record<string, string>;

const PLACEHOLDER = /\{\{(\w+)\}\}/g;

export function placeholdersOf(text: string): string[] {
  return [...new Set([...text.matchAll(PLACEHOLDER)].map((match) => match[1]))].sort();
}

/** Keys that only one of the two tables holds. */
export function keysInOneOnly(en: Table, fr: Table): string[] {
  return [...Object.keys(en).filter((key) => !(key in fr)), ...Object.keys(fr).filter((key) => !(key in en))].sort();
}

/** Keys whose French text names other placeholders than the English one. */
export function placeholderMismatches(en: Table, fr: Table): string[] {
  return Object.keys(en).filter((key) => key in fr && placeholdersOf(en[key]).join() !== placeholdersOf(fr[key]).join());
}

/** Singular keys without their plural partner. */
export function lonePlurals(table: Table): string[] {
  return Object.keys(table).filter((key) => key.endsWith("_one") && !(key.slice(0, -4) in table));
}

/** "language key" of every text that is empty or blank. */
export function emptyTexts(tables: Record<string, Table>): string[] {
  return Object.entries(tables).flatMap(([language, table]) =>
    Object.entries(table)
      .filter(([, text]) => text.trim() === "")
      .map(([key]) => `${language} ${key}`),
  );
}

/**
 * French texts written exactly as their English ones, outside the words the
 * two languages share. Placeholders are left out of the comparison, so
 * "{{count}} transactions" counts as the shared word "transactions".
 */
export function untranslated(en: Table, fr: Table, sameInBoth: readonly string[]): string[] {
  return Object.keys(en).filter((key) => {
    if (fr[key] !== en[key]) return false;
    const words = fr[key].replace(PLACEHOLDER, "").trim();
    return /\p{L}/u.test(words) && !sameInBoth.includes(words);
  });
}

/** Keys of the table that are neither listed nor added, and listed keys it lacks. */
export function listDifferences(table: Table, listed: Record<string, readonly string[]>, added: Record<string, readonly string[]>): { outside: string[]; missing: string[] } {
  const expected = new Set(
    [...Object.entries(listed), ...Object.entries(added)].flatMap(([namespace, names]) => names.map((name) => `${namespace}.${name}`)),
  );
  return {
    outside: Object.keys(table).filter((key) => !expected.has(key)),
    missing: [...expected].filter((key) => !(key in table)),
  };
}

/**
 * French texts that break French typography: a punctuation mark : ; ! ?, a
 * closing » or a per cent sign without the no-break space before it, an opening « without one
 * after it, or straight double quotes where « » belong.
 */
export function frenchTypographyFaults(fr: Table): string[] {
  const faults = [/[^\u00a0](?=[:;!?»](\s|\)|$))/u, /[^\u00a0]%/u, /«(?!\u00a0)/u, /"/u];
  return Object.keys(fr).filter((key) => faults.some((fault) => fault.test(fr[key])));
}

/**
 * Texts that write a currency symbol beside a placeholder: the amount
 * formatter places the symbol itself, after the figure in French and before
 * it in English.
 */
export function currencyBesidePlaceholder(tables: Record<string, Table>): string[] {
  const fault = /\$\s?\{\{|\}\}\s?\$/;
  return Object.entries(tables).flatMap(([language, table]) =>
    Object.keys(table)
      .filter((key) => fault.test(table[key]))
      .map((key) => `${language} ${key}`),
  );
}
