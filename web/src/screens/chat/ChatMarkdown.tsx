// A finished answer drawn as markdown (raw HTML dropped). Parsing a long
// answer takes longer than a frame, so the text is parsed in parts (its
// blocks gathered into parts of about 1,000 characters, markdownBlocks),
// each part once: the parsed parts are kept by their text, and while an
// answer arrives its finished parts are parsed ahead (warmMarkdown), so when
// it completes only its last part is left to parse.
import { memo, type ReactElement } from "react";
import Markdown from "react-markdown";
import remarkGfm from "remark-gfm";
import { markdownBlocks } from "./markdownBlocks";

const REMARK_PLUGINS = [remarkGfm];
/** Parts kept; the oldest go first. A long conversation's last page holds about 30 answers. */
const KEPT_PARTS = 300;
const parsed = new Map<string, ReactElement>();

function parsedBlock(block: string): ReactElement {
  let element = parsed.get(block);
  if (!element) {
    // The library's component is a plain function of its options: called here, its result can be kept.
    element = Markdown({ children: block, remarkPlugins: REMARK_PLUGINS, skipHtml: true });
    if (parsed.size >= KEPT_PARTS) parsed.delete(parsed.keys().next().value!);
    parsed.set(block, element);
  }
  return element;
}

/** Parses the finished parts of an answer still arriving (all but its last, which may grow). */
export function warmMarkdown(arriving: string): void {
  const blocks = markdownBlocks(arriving);
  for (const block of blocks.slice(0, -1)) parsedBlock(block);
}

/** Drawn again only when the text changes: the list redraws on every chunk and every step of a turn. */
export const MarkdownText = memo(function MarkdownText({ text }: { text: string }) {
  return (
    <>
      {markdownBlocks(text).map((block, at) => (
        <MarkdownBlock key={at} block={block} />
      ))}
    </>
  );
});

const MarkdownBlock = memo(function MarkdownBlock({ block }: { block: string }) {
  return parsedBlock(block);
});
