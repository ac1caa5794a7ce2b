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
    expect(markdownBlocks(text, 0)).toHaveLength(count);
    const parts = markdownBlocks(text, 0);
    expect(html(createElement(() => parts.map((part, at) => createElement(Markdown, { key: at, remarkPlugins: [remarkGfm], skipHtml: true }, part))))).toBe(
      whole(text),
    );
  });

  test("blocks are gathered into parts of 1,000 characters, kept as the text grows, and drawn the same as the whole text", () => {
    const text = Array.from({ length: 30 }, (_, at) => `### Part ${at}\n\nYou spent **$${at}.50** on *groceries* this week, a little more than before.`).join("\n\n");
    const parts = markdownBlocks(text);
    expect(parts.length).toBeGreaterThan(1);
    expect(parts.slice(0, -1).every((part) => part.replace(/\n/g, "").length >= 1000)).toBe(true);
    expect(markdownBlocks(text + "\n\nMore.").slice(0, parts.length - 1)).toEqual(parts.slice(0, -1));
    expect(html(createElement(MarkdownText, { text }))).toBe(whole(text));
  });

  test("an answer still arriving has its finished parts parsed, and the completed answer reads the same", () => {
    const text = Array.from({ length: 20 }, (_, at) => `- item ${at}\n- and **more** ${at}\n\n| A | B |\n|---|---|\n| ${at} | ${at * 2} |\n\nA line to close part ${at}.`).join("\n\n");
    warmMarkdown(text.slice(0, 1500));
    warmMarkdown(text.slice(0, -10));
    expect(html(createElement(MarkdownText, { text }))).toBe(whole(text));
  });
});
