import { createElement } from "react";
import { renderToStaticMarkup } from "react-dom/server";
import Markdown from "react-markdown";
import remarkGfm from "remark-gfm";
import { describe, expect, test } from "vitest";
import { MarkdownText, warmMarkdown } from "./ChatMarkdown";
import { markdownBlocks } from "./markdownBlocks";

const html = (element: Parameters<typeof renderToStaticMarkup>[0]) => renderToStaticMarkup(element).replace(/>\s+</g, "><");
const whole = (text: string) => html(createElement(Markdown, { remarkPlugins: [remarkGfm], skipHtml: true }, text));

describe("markdown by blocks", () => {
  test.each([
    ["headings, paragraphs, a list and a table", "### Groceries\n\nYou spent **$412.50**.\n\n- Costco\n- Corner Store\n\n| Week | Spent |\n|---|---|\n| 1 | $101.30 |\n\nThat's all.", 5],
    ["a loose list stays one list", "Your accounts:\n\n- Chequing\n\n- Savings\n\n  with interest\n\nDone.", 3],
    ["an ordered list keeps counting", "Steps:\n\n1. Open\n\n2. Close\n\nEnd.", 3],
    ["fenced code keeps its blank lines", "Run:\n\n```\na\n\nb\n```\n\nafter", 3],
    ["a tilde fence closed by a longer one", "~~~\nx\n\n~~~~\n\nnext", 2],
    ["indented code after a paragraph", "Code:\n\n    let a = 1;\n\n    let b = 2;\n\nText.", 2],
    ["two quotes", "> one\n\n> two", 2],
    ["a link reference is not cut", "See [the guide].\n\n[the guide]: https://example.com", 1],
    ["a footnote is not cut", "Spent more[^1].\n\n[^1]: Mostly groceries.", 1],
    ["raw HTML is not cut", "<div>\n\nhidden\n\n</div>\n\nshown", 1],
    ["no blank line: one block", "just one line", 1],
  ])("%s: drawn the same as the whole text", (_, text, count) => {
    expect(markdownBlocks(text)).toHaveLength(count);
    expect(html(createElement(MarkdownText, { text }))).toBe(whole(text));
  });

  test("an answer still arriving has its finished blocks parsed, and the completed answer reads the same", () => {
    const text = "## Summary\n\nFirst part.\n\n| A | B |\n|---|---|\n| 1 | 2 |\n\nLast part";
    warmMarkdown(text.slice(0, 40));
    warmMarkdown(text.slice(0, -4));
    expect(html(createElement(MarkdownText, { text }))).toBe(whole(text));
  });
});
