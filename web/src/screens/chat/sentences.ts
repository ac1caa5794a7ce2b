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
