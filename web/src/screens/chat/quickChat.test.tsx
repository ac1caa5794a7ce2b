import { act, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, test } from "vitest";
import { currentHref, renderApp, screen } from "../../test/renderApp";

const CARD = [
  "Shall I?",
  "```action",
  JSON.stringify({
    action: true,
    action_type: "update_balance",
    display: { label: "Update chequing", details: [] },
    params: { account_id: 3, balance_cents: 120000 },
  }),
  "```",
].join("\n");

async function openQuickChat() {
  await userEvent.click(await screen.findByRole("button", { name: /Search anything or ask AI/ }));
  return screen.findByRole("dialog", { name: "Chatting with Budget Helper" });
}

describe("the quick chat", () => {
  test("a starter runs a turn; the answer's card names the account and runs once; the full chat opens that conversation", async () => {
    let finish!: (reply: unknown) => void;
    const { bridge, router } = renderApp("/", {
      list_conversations: [],
      get_accounts: [{ id: 3, name: "Everyday chequing", institution: "Bank", account_type: "chequing", currency: "CAD", balance_cents: 0 }],
      get_assets: [],
      get_chat_messages: [],
      send_chat_message: () => new Promise((resolve) => (finish = resolve)),
      execute_chat_action: { success: true, message: "Done. Everyday chequing balance updated to $1200.00." },
    });
    const dialog = await openQuickChat();
    await userEvent.click(within(dialog).getByRole("button", { name: "How am I tracking this month?" }));
    expect(bridge.callsOf("send_chat_message")[0]).toMatchObject({ message: "How am I tracking this month?", conversation_id: null });
    await waitFor(() => expect(bridge.isListening("chat:response-chunk")).toBe(true));
    act(() => {
      bridge.emit("chat:response-chunk", { chunk: CARD, done: false });
      bridge.emit("chat:response-chunk", { chunk: "", done: true });
    });
    const card = await within(dialog).findByRole("group", { name: "Update chequing" });
    await waitFor(() =>
      expect(within(card).getByTestId("action-runs")).toHaveTextContent("Set the balance of Everyday chequing to $1,200.00"),
    );
    // No conversation yet: the card waits for the turn's id.
    expect(within(card).getByRole("button", { name: "Add it" })).toBeDisabled();
    act(() => finish({ conversation_id: 12, user_message_id: 1 }));
    await waitFor(() => expect(within(card).getByRole("button", { name: "Add it" })).toBeEnabled());
    await userEvent.dblClick(within(card).getByRole("button", { name: "Add it" }));
    expect(bridge.callsOf("execute_chat_action")).toEqual([
      { action_type: "update_balance", params: { account_id: 3, balance_cents: 120000 }, conversation_id: 12 },
    ]);
    expect(
      await within(dialog).findByText("Done. Everyday chequing balance updated to $1200.00.", { selector: ".chat-markdown p" }),
    ).toBeInTheDocument();
    await userEvent.click(within(dialog).getByRole("button", { name: "Open the full chat" }));
    await waitFor(() => expect(currentHref(router)).toBe("/ai/budget-helper?conversation=12"));
  });

  test("a typed question is sent on Enter; a blank one is not", async () => {
    const { bridge } = renderApp("/", { send_chat_message: () => new Promise(() => {}) });
    const dialog = await openQuickChat();
    const box = within(dialog).getByRole("textbox", { name: "Ask about your money…" });
    await userEvent.type(box, "  {Enter}");
    expect(bridge.callsOf("send_chat_message")).toEqual([]);
    await userEvent.type(box, "Where did it go?{Enter}");
    expect(bridge.callsOf("send_chat_message")).toHaveLength(1);
    expect(await within(dialog).findByText("Where did it go?")).toBeInTheDocument();
    expect(within(dialog).getByText("Thinking…")).toBeInTheDocument();
  });
});
