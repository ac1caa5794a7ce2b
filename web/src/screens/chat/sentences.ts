// Screen readers hear a streaming answer sentence by sentence: a sentence ends
// at a line break, or at ".", "!" or "?" followed by a space. The end of the
// text ends a sentence only once the answer is complete, since a streamed
// "$3." may still become "$3.50".

export interface SentenceSplit {
  sentences: string[];
  /** The unfinished tail, heard once it ends or the answer completes. */
  rest: string;
}

const isStop = (char: string) => char === "." || char === "!" || char === "?";

export function splitSentences(text: string, complete: boolean): SentenceSplit {
  const sentences: string[] = [];
  let start = 0;
  const push = (end: number) => {
    const sentence = text.slice(start, end).trim();
    if (sentence !== "") sentences.push(sentence);
  };
  for (let index = 0; index < text.length; index++) {
    const char = text[index];
    if (char === "\n") {
      push(index);
      start = index + 1;
    } else if (isStop(char) && (text[index + 1] === " " || (complete && index + 1 === text.length))) {
      push(index + 1);
      start = index + 1;
    }
  }
  if (complete) {
    push(text.length);
    return { sentences, rest: "" };
  }
  return { sentences, rest: text.slice(start) };
}

// ---- What is heard: the answer as it is shown ------------------------------
//
// The answer is drawn as markdown, so its marks ("**", "#", "- ", a link's
// address) are never seen and must not be read aloud. An action block becomes
// a card with its own accessible text, and a tool call the searching
// indicator: neither is heard as text. While the answer arrives, a fence whose
// opening line is complete hides everything after it until it closes.

const FENCE = /^\s*```\s*(\S*)/;
const HIDDEN_FENCES = new Set(["action", "tool_call"]);
const RULE = /^\s*([-*_])(\s*\1){2,}\s*$/;
const TABLE_DIVIDER = /^\s*\|?\s*:?-+:?\s*(\|\s*:?-+:?\s*)*\|?\s*$/;

/** One line of markdown as it reads once drawn; null for a line that draws no text. */
function spokenLine(line: string): string | null {
  if (RULE.test(line)) return null;
  if (line.includes("|") && TABLE_DIVIDER.test(line)) return null;
  let text = line;
  if (/^\s*\|/.test(text)) {
    text = text
      .split("|")
      .map((cell) => cell.trim())
      .filter((cell) => cell !== "")
      .join(", ");
  }
  text = text
    .replace(/^(\s*>)+\s?/, "")
    .replace(/^\s*#{1,6}\s+/, "")
    .replace(/^\s*[-*+]\s+(\[[ xX]\]\s+)?/, "")
    // A list's number stays with its item: no sentence ends at "1. ".
    .replace(/^\s*(\d+)[.)]\s+/, "$1.\u00a0")
    .replace(/!?\[([^\]]*)\]\([^)]*\)/g, "$1")
    .replace(/<(https?:[^>\s]+)>/g, "$1")
    .replace(/<\/?[A-Za-z][^>]*>/g, "")
    .replace(/\*\*|__|~~|`/g, "")
    // Emphasis marks, but not a "*" between spaces nor the "_" inside a word.
    .replace(/(?<!\s)\*|\*(?!\s)/g, "")
    .replace(/(?<!\w)_|_(?!\w)/g, "")
    .replace(/\\([\\`*_{}[\]()#+\-.!|>~])/g, "$1");
  return text;
}

/** The answer's text as a screen reader should hear it: what the page shows, without marks or blocks. */
export function spokenText(content: string): string {
  const lines = content.split("\n");
  const heard: string[] = [];
  let fence: { hidden: boolean } | null = null;
  lines.forEach((line, index) => {
    const opening = FENCE.exec(line);
    const lineComplete = index < lines.length - 1;
    if (fence) {
      if (opening && opening[1] === "") fence = null;
      else if (!fence.hidden) heard.push(line);
      return;
    }
    if (opening && lineComplete) {
      fence = { hidden: HIDDEN_FENCES.has(opening[1]) };
      return;
    }
    // An unfinished line that may still become a fence is not heard yet.
    if (!lineComplete && /^\s*`{1,3}/.test(line)) return;
    const spoken = spokenLine(line);
    if (spoken !== null) heard.push(spoken);
  });
  return heard.join("\n");
}

/**
 * The sentences not heard yet: those after what was already heard, or all of
 * them when the text started over (a search replaces what had arrived).
 */
export function heardSentences(before: readonly string[], now: readonly string[]): string[] {
  const continues = before.length <= now.length && before.every((sentence, index) => sentence === now[index]);
  return continues ? now.slice(before.length) : [...now];
}
