// A finished answer's markdown, cut into its top-level blocks so each block
// can be parsed on its own (and ahead of time, while the answer arrives). A
// cut is made only at a blank line where the text on both sides renders the
// same apart as together: never inside fenced code, never before an indented
// line, never before a list item when a list is open (a loose list stays one
// list), and not at all in a text with a link reference definition or a raw
// HTML line, which can reach across blank lines. Each parse has a set cost
// of its own, so blocks are gathered into parts of at least `minChars`; the
// parts are taken from the start, so a growing text keeps its earlier parts.

const FENCE = /^ {0,3}(`{3,}|~{3,})/;
const INDENTED = /^\s/;
const LIST_ITEM = /^([-*+]|\d{1,9}[.)])\s/;
const REACHES_ACROSS = /^ {0,3}(\[[^\]]+\]:|<)/m;
const MIN_PART_CHARS = 1000;

export function markdownBlocks(text: string, minChars = MIN_PART_CHARS): string[] {
  if (REACHES_ACROSS.test(text)) return [text];
  const blocks: string[] = [];
  let current: string[] = [];
  let fence: string | null = null;
  let afterBlank = false;
  let size = 0;
  for (const line of text.split("\n")) {
    const blank = line.trim() === "";
    const listGoesOn = LIST_ITEM.test(line) && LIST_ITEM.test(current.find((kept) => kept.trim() !== "") ?? "");
    if (fence === null && afterBlank && !blank && !INDENTED.test(line) && !listGoesOn && size >= Math.max(minChars, 1)) {
      blocks.push(current.join("\n"));
      current = [];
      size = 0;
    }
    current.push(line);
    if (!blank) size += line.length;
    const mark = FENCE.exec(line)?.[1];
    if (mark && fence === null) fence = mark;
    else if (mark && fence !== null && mark[0] === fence[0] && mark.length >= fence.length && line.trim() === mark) fence = null;
    afterBlank = blank;
  }
  blocks.push(current.join("\n"));
  return blocks;
}
