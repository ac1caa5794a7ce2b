import { act, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, test } from "vitest";
import { setValuesHidden } from "../../preferences";
import { currentHref, renderApp, screen } from "../../test/renderApp";

const AGENT = "/ai/budget-helper";
const conversation = (id: number, title: string | null = `Question ${id}`) => ({
  id,
  title,
  agent_id: "budget-helper",
  created_at: "2026-03-01 10:00:00",
  updated_at: "2026-03-01 10:00:00",
});
const message = (id: number, role: "user" | "assistant", content: string, message_type = "chat") => ({
  id,
  conversation_id: 7,
  role,
  content,
  message_type,
  created_at: "2026-03-01 10:00:00",
});
const expenseCard = [
  "I can add that.",
  "```action",
  JSON.stringify({
    action: true,
    action_type: "create_expense",
    display: { label: "Add a coffee", details: [{ field: "Amount", value: "$1.00" }] },
    params: { merchant: "Cafe", amount_cents: 450, category_name: "Dining", date: "2026-03-02" },
  }),
  "```",
].join("\n");

/** A reply the test releases when it wants, so events can arrive while the turn runs. */
function held<T>() {
  let release!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((resolve, fail) => {
    release = resolve;
    reject = fail;
  });
  return { promise, release, reject };
}

const BASE = { list_conversations: [], get_accounts: [], get_assets: [] };

async function ask(text: string) {
  const box = await screen.findByRole("textbox", { name: "Ask about your finances..." });
  await userEvent.type(box, `${text}{Enter}`);
}

describe("the AI chat", () => {
  test("the agents page lists the assistant", async () => {
    renderApp("/ai", BASE);
    expect(await screen.findByRole("heading", { name: "AI Agents" })).toBeInTheDocument();
    expect(within(screen.getByRole("main")).getByRole("link", { name: /Budget Helper/ })).toHaveAttribute("href", AGENT);
  });

  test("an unknown agent offers the way back", async () => {
    renderApp("/ai/nobody", BASE);
    expect(await screen.findByRole("heading", { name: "That assistant doesn't exist." })).toBeInTheDocument();
    expect(screen.getByRole("link", { name: "Back to assistants" })).toHaveAttribute("href", "/ai");
  });

  test("a turn streams, then renders as markdown without raw HTML, and names its conversation", async () => {
    const turn = held<{ conversation_id: number; user_message_id: number }>();
    const { bridge, router } = renderApp(AGENT, {
      ...BASE,
      send_chat_message: () => turn.promise,
      get_chat_messages: [message(1, "user", "How am I doing?"), message(2, "assistant", "You are **on track**.")],
    });
    expect(await screen.findByText("No past conversations. Start one below.")).toBeInTheDocument();
    await ask("How am I doing?");
    expect(bridge.callsOf("send_chat_message")).toEqual([
      { message: "How am I doing?", conversation_id: null, agent_id: "budget-helper", attachment_path: null },
    ]);
    expect(await screen.findByText("Thinking…")).toBeInTheDocument();
    await waitFor(() => expect(bridge.isListening("chat:response-chunk")).toBe(true));
    act(() => bridge.emit("chat:tool-executing"));
    expect(await screen.findByText("Searching your expenses...")).toBeInTheDocument();
    act(() => {
      bridge.emit("chat:response-chunk", { chunk: "You are **on track**. ", done: false });
      bridge.emit("chat:response-chunk", { chunk: "<b>raw</b>", done: false });
    });
    expect(await screen.findByText("You are **on track**. <b>raw</b>")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Send" })).toBeDisabled();
    act(() => bridge.emit("chat:response-chunk", { chunk: "", done: true }));
    expect(await screen.findByText("on track", { selector: "strong" })).toBeInTheDocument();
    expect(document.querySelector("b")).toBeNull();
    turn.release({ conversation_id: 7, user_message_id: 1 });
    await waitFor(() => expect(currentHref(router)).toBe(`${AGENT}?conversation=7`));
    await waitFor(() => expect(bridge.callsOf("list_conversations").length).toBeGreaterThan(1));
    expect(screen.getByText("How am I doing?")).toBeInTheDocument();
    expect(screen.getByText(/Based on your data through/)).toBeInTheDocument();
  });

  test("screen readers hear the streamed answer as shown: no markdown marks, no action block", async () => {
    const { bridge } = renderApp(AGENT, { ...BASE, send_chat_message: () => new Promise(() => {}) });
    await ask("Add my coffee");
    await waitFor(() => expect(bridge.isListening("chat:response-chunk")).toBe(true));
    const live = document.querySelector("ol > li[aria-live=polite]")!;
    act(() => bridge.emit("chat:response-chunk", { chunk: "You are **on track**. ", done: false }));
    await waitFor(() => expect(live).toHaveTextContent(/^You are on track\.$/));
    act(() => bridge.emit("chat:response-chunk", { chunk: expenseCard.slice("I can add that.".length) + "\nAnything else?", done: false }));
    act(() => bridge.emit("chat:response-chunk", { chunk: "", done: true }));
    await waitFor(() => expect(live).toHaveTextContent(/^Anything else\?$/));
    expect(live.textContent).not.toMatch(/action|\*|\{/);
  });

  test("Enter sends, Shift+Enter does not, and a blank question is never sent", async () => {
    const { bridge } = renderApp(AGENT, { ...BASE, send_chat_message: () => new Promise(() => {}) });
    await ask("   ");
    const box = screen.getByRole("textbox", { name: "Ask about your finances..." });
    await userEvent.type(box, "two{Shift>}{Enter}{/Shift}lines");
    expect(box).toHaveValue("   two\nlines");
    expect(bridge.callsOf("send_chat_message")).toEqual([]);
    await userEvent.type(box, "{Enter}");
    expect(bridge.callsOf("send_chat_message")).toHaveLength(1);
    expect(bridge.callsOf("send_chat_message")[0].message).toBe("two\nlines");
  });

  test("a card shows what will run, and Add it pressed twice runs once", async () => {
    const action = held<{ success: boolean; message: string }>();
    const { bridge } = renderApp(`${AGENT}?conversation=7`, {
      ...BASE,
      list_conversations: [conversation(7)],
      get_chat_messages: [message(1, "user", "Add coffee 4.50"), message(2, "assistant", expenseCard)],
      execute_chat_action: () => action.promise,
    });
    const card = await screen.findByRole("group", { name: "Add a coffee" });
    expect(within(card).getByText("$1.00")).toBeInTheDocument();
    expect(within(card).getByTestId("action-runs")).toHaveTextContent(
      "Add an expense of $4.50 at “Cafe” on 2026-03-02, in the category “Dining”",
    );
    const add = within(card).getByRole("button", { name: "Add it" });
    await userEvent.dblClick(add);
    expect(add).toBeDisabled();
    expect(within(card).getByRole("button", { name: "Cancel" })).toBeDisabled();
    expect(bridge.callsOf("execute_chat_action")).toEqual([
      {
        action_type: "create_expense",
        params: { merchant: "Cafe", amount_cents: 450, category_name: "Dining", date: "2026-03-02" },
        conversation_id: 7,
      },
    ]);
    action.release({ success: true, message: "Done. $4.50 expense added for Cafe." });
    expect(await screen.findByText("Done. $4.50 expense added for Cafe.", { selector: ".chat-markdown p" })).toBeInTheDocument();
  });

  test("a failed action says why", async () => {
    renderApp(`${AGENT}?conversation=7`, {
      ...BASE,
      get_chat_messages: [message(2, "assistant", expenseCard)],
      execute_chat_action: () => Promise.reject({ type: "validation", message: 'No active budget category named "Dining"' }),
    });
    await userEvent.click(await screen.findByRole("button", { name: "Add it" }));
    expect(await screen.findByText('Error: No active budget category named "Dining"', { selector: ".chat-markdown p" })).toBeInTheDocument();
  });

  test("Cancel records the refusal; a card answered in history cannot run again", async () => {
    const { bridge } = renderApp(`${AGENT}?conversation=7`, {
      ...BASE,
      get_chat_messages: [message(2, "assistant", expenseCard), message(3, "assistant", "Done."), message(4, "assistant", expenseCard)],
      record_chat_action_cancelled: null,
    });
    const cards = await screen.findAllByRole("group", { name: "Add a coffee" });
    expect(within(cards[0]).getByRole("button", { name: "Add it" })).toBeDisabled();
    await userEvent.click(within(cards[1]).getByRole("button", { name: "Cancel" }));
    expect(await screen.findByText("Action cancelled.", { selector: ".chat-markdown p" })).toBeInTheDocument();
    expect(bridge.callsOf("record_chat_action_cancelled")).toEqual([{ action_type: "create_expense", conversation_id: 7 }]);
    expect(within(cards[1]).getByRole("button", { name: "Add it" })).toBeDisabled();
  });

  test("amounts on a card follow the masking", async () => {
    setValuesHidden(true);
    renderApp(`${AGENT}?conversation=7`, { ...BASE, get_chat_messages: [message(2, "assistant", expenseCard)] });
    const runs = await screen.findByTestId("action-runs");
    expect(runs).not.toHaveTextContent("$4.50");
  });

  test.each([
    [{ type: "not_configured", message: "AI is not configured" }, "Lodra can't read statements yet", "Set up statement reading"],
    [{ type: "validation", field: "conversation_id", message: "Conversation not found" }, "This conversation doesn't exist", "Start a new chat"],
    [{ type: "hosted_ai", code: "reauthentication_required", message: "x" }, null, "Settings"],
  ])("a turn refused with %j shows its notice", async (error, text, action) => {
    renderApp(AGENT, { ...BASE, send_chat_message: () => Promise.reject(error) });
    await ask("Hello");
    const alert = await screen.findByRole("alert");
    if (text) expect(alert).toHaveTextContent(text);
    expect(within(alert).getByText(action)).toBeInTheDocument();
    expect(screen.queryByText("Thinking…")).toBeNull();
  });

  test("a turn dropped because the profile changed says so instead of apologising", async () => {
    const changed = "The active profile changed while the assistant was answering. Please try again.";
    renderApp(AGENT, { ...BASE, send_chat_message: () => Promise.reject({ type: "ai_service", recoverable: true, message: changed }) });
    await ask("Hello");
    expect(await screen.findByRole("alert")).toHaveTextContent(changed);
    expect(screen.queryByText("Sorry, I couldn't process your request. Please try again.")).toBeNull();
  });

  test("any other failure becomes the apology", async () => {
    renderApp(AGENT, { ...BASE, send_chat_message: () => Promise.reject({ type: "ai_service", message: "boom" }) });
    await ask("Hello");
    expect(await screen.findByText("Sorry, I couldn't process your request. Please try again.", { selector: ".chat-markdown p" })).toBeInTheDocument();
  });

  test("an attachment is checked, kept, and its refusal explained", async () => {
    const { bridge } = renderApp(AGENT, {
      ...BASE,
      "plugin:dialog|open": "/tmp/notes.txt",
      validate_chat_attachment: { file_name: "notes.txt" },
      send_chat_message: () => Promise.reject({ type: "validation", field: "attachment_too_large", message: "big" }),
    });
    await userEvent.click(await screen.findByRole("button", { name: "Attach a file" }));
    expect(await screen.findByText("notes.txt")).toBeInTheDocument();
    expect(bridge.callsOf("plugin:dialog|open")[0]).toMatchObject({
      options: { filters: [{ name: "Document or image", extensions: ["pdf", "png", "jpg", "jpeg", "csv", "txt", "xls", "xlsx"] }] },
    });
    await ask("Read this");
    expect(bridge.callsOf("send_chat_message")[0].attachment_path).toBe("/tmp/notes.txt");
    expect(await screen.findByText("That file is over 4 MB. Pick a smaller one.")).toBeInTheDocument();
    expect(screen.queryByText("Read this")).toBeNull();
    bridge.fail("validate_chat_attachment", { type: "validation", field: "attachment_unsupported_type", message: "no" });
    await userEvent.click(screen.getByRole("button", { name: "Attach a file" }));
    expect(
      await screen.findByText("That file type can't be attached. Use a PDF, image, CSV, text file, or Excel workbook."),
    ).toBeInTheDocument();
  });

  test("the history shows 20 conversations, then the rest on request", async () => {
    const list = Array.from({ length: 25 }, (_, index) => conversation(index + 1, index === 0 ? null : `Question ${index + 1}`));
    const { router } = renderApp(AGENT, { ...BASE, list_conversations: list, get_chat_messages: [message(1, "user", "Earlier question")] });
    const history = await screen.findByRole("navigation", { name: "Conversation history" });
    await waitFor(() => expect(within(history).getAllByRole("listitem")).toHaveLength(20));
    expect(within(history).getAllByText("New chat")).toHaveLength(2);
    await userEvent.click(within(history).getByRole("button", { name: "Show more" }));
    expect(within(history).getAllByRole("listitem")).toHaveLength(25);
    await userEvent.click(within(history).getByRole("button", { name: /^Question 2 / }));
    await waitFor(() => expect(currentHref(router)).toBe(`${AGENT}?conversation=2`));
    expect(await screen.findByText("Earlier question")).toBeInTheDocument();
  });

  test("a long conversation draws its last 60 messages, and earlier ones on request", async () => {
    const long = Array.from({ length: 130 }, (_, index) => message(index + 1, index % 2 === 0 ? "user" : "assistant", `Message ${index + 1}`));
    renderApp(`${AGENT}?conversation=7`, { ...BASE, get_chat_messages: long });
    expect(await screen.findByText("Message 130")).toBeInTheDocument();
    expect(screen.queryByText("Message 70")).toBeNull();
    expect(screen.getByText("Message 71")).toBeInTheDocument();
    await userEvent.click(within(screen.getByRole("main")).getByRole("button", { name: "Show more" }));
    expect(screen.getByText("Message 11")).toBeInTheDocument();
    expect(screen.queryByText("Message 10")).toBeNull();
  });

  test("French", async () => {
    renderApp(AGENT, BASE, "fr");
    expect(await screen.findByText("Posez une question sur votre budget, vos dépenses ou vos comptes.")).toBeInTheDocument();
    expect(screen.getByRole("navigation", { name: "Historique des conversations" })).toBeInTheDocument();
  });
});
