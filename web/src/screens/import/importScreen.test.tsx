import { act, fireEvent, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, test, vi } from "vitest";
import { STORAGE_KEYS } from "../../storage";
import { renderApp, screen } from "../../test/renderApp";
import { parseDraft } from "./draft";

const BUDGET = {
  get_budget_groups: [{ id: 1, name: "Everyday", sort_order: 0, created_at: "", is_deleted: false }],
  get_all_budget_categories: [
    { id: 10, group_id: 1, name: "Groceries", target_cents: 50000, sort_order: 0, created_at: "" },
    { id: 11, group_id: 1, name: "Transport", target_cents: 10000, sort_order: 1, created_at: "" },
  ],
};

const READING = {
  transactions: [
    { merchant: "Corner Store", amount_cents: 1250, date: "2026-03-01", suggested_category_id: 10, confidence: 0.95, propose_category: null },
    { merchant: "Uber", amount_cents: 900, date: "2026-03-02", suggested_category_id: null, confidence: 0.4, propose_category: null },
    { merchant: "uber ", amount_cents: 1100, date: "2026-03-04", suggested_category_id: null, confidence: 0.3, propose_category: null },
    { merchant: "Corner Store", amount_cents: 1250, date: "2026-03-01", suggested_category_id: 10, confidence: 0.9, propose_category: null },
  ],
  flagged_count: 2,
  auto_count: 2,
  unreadable: ["MYSTERY 12.00"],
  duplicate_indices: [3],
};

function importScreen(replies: Record<string, unknown> = {}) {
  return renderApp("/import", {
    ...BUDGET,
    "plugin:dialog|open": "/home/me/march.pdf",
    validate_cc_file: { file_name: "march.pdf", file_path: "/home/me/march.pdf", file_size: 100 },
    import_cc_statement: null,
    ...replies,
  });
}

async function readStatement() {
  const view = importScreen();
  await userEvent.click(await screen.findByRole("button", { name: "Drop your statement here" }));
  await screen.findByText("march.pdf");
  await waitFor(() => expect(view.bridge.isListening("import:complete")).toBe(true));
  view.bridge.emit("import:progress", { stage: "extracting", message: "Finding transactions..." });
  expect(await screen.findByText("Finding transactions...")).toBeInTheDocument();
  view.bridge.emit("import:complete", READING);
  await screen.findByText("4 transactions found");
  return view;
}

describe("statement import", () => {
  test("a chosen statement is checked, read with progress, reviewed and added; the draft follows every change", async () => {
    const { bridge } = await readStatement();
    expect(bridge.callsOf("validate_cc_file")).toEqual([{ file_path: "/home/me/march.pdf" }]);
    expect(bridge.callsOf("import_cc_statement")).toEqual([{ file_path: "/home/me/march.pdf" }]);
    expect(screen.getByText("2 already sorted. 2 need a look from you.")).toBeInTheDocument();
    expect(screen.getByText("1 likely duplicate found — unchecked. Review if you want it.")).toBeInTheDocument();
    expect(screen.getByText("2 × Uber — categorize once")).toBeInTheDocument();
    expect(screen.getByText("Give every transaction you're adding a category first.")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: /Add 3 transactions/ })).toBeDisabled();

    const group = screen.getByText("2 × Uber — categorize once").parentElement!;
    await userEvent.selectOptions(within(group).getByRole("combobox"), "Transport");
    await userEvent.click(within(group).getByRole("button", { name: "Use this for all 2" }));
    await waitFor(() =>
      expect(parseDraft(localStorage.getItem(STORAGE_KEYS.importDraft))?.fieldOverrides).toEqual({
        "1": { suggested_category_id: 11 },
        "2": { suggested_category_id: 11 },
      }),
    );

    const unreadable = screen.getByText("MYSTERY 12.00").closest("li")!;
    await userEvent.type(within(unreadable).getByRole("textbox", { name: "Merchant" }), "Bakery");
    expect(screen.getByText("Finish the lines Lodra couldn't read, or clear them.")).toBeInTheDocument();
    expect(within(unreadable).getByText("Add the amount.")).toBeInTheDocument();
    await userEvent.clear(within(unreadable).getByRole("textbox", { name: "Merchant" }));

    bridge.on("confirm_import", { imported_count: 3 });
    await userEvent.click(screen.getByRole("button", { name: "Add 3 transactions" }));
    expect(await screen.findByText("Added to your spending")).toBeInTheDocument();
    expect(bridge.callsOf("confirm_import")).toEqual([
      {
        transactions: [
          { merchant: "Corner Store", amount_cents: 1250, budget_category_id: 10, date: "2026-03-01", original_suggested_category_id: 10 },
          { merchant: "Uber", amount_cents: 900, budget_category_id: 11, date: "2026-03-02", original_suggested_category_id: null },
          { merchant: "uber", amount_cents: 1100, budget_category_id: 11, date: "2026-03-04", original_suggested_category_id: null },
        ],
      },
    ]);
    expect(screen.getByText("3 transactions · across 2 categories")).toBeInTheDocument();
    expect(screen.getByText("$32.50", { selector: "section *" })).toBeInTheDocument();
    expect(localStorage.getItem(STORAGE_KEYS.importDraft)).toBeNull();
  });

  test("a change not yet written is kept on leaving the screen and while the rows are sent, never after they were added", async () => {
    const keptMerchant = () => parseDraft(localStorage.getItem(STORAGE_KEYS.importDraft))?.fieldOverrides["0"]?.merchant;
    const left = await readStatement();
    // Changed and left in the same task, before the delayed write could run.
    fireEvent.change(screen.getAllByRole("textbox", { name: "Merchant" })[0], { target: { value: "Corner Shop" } });
    left.unmount();
    expect(keptMerchant()).toBe("Corner Shop");
    localStorage.clear();

    const sent = await readStatement();
    const group = screen.getByText("2 × Uber — categorize once").parentElement!;
    await userEvent.selectOptions(within(group).getByRole("combobox"), "Transport");
    await userEvent.click(within(group).getByRole("button", { name: "Use this for all 2" }));
    let keptWhileSending: string | undefined;
    sent.bridge.on("confirm_import", () => {
      keptWhileSending = keptMerchant();
      return { imported_count: 3 };
    });
    fireEvent.change(screen.getAllByRole("textbox", { name: "Merchant" })[0], { target: { value: "Corner Deli" } });
    fireEvent.click(screen.getByRole("button", { name: "Add 3 transactions" }));
    expect(await screen.findByText("Added to your spending")).toBeInTheDocument();
    expect(keptWhileSending).toBe("Corner Deli");
    // Leaving the screen after the rows were added writes nothing back.
    sent.unmount();
    expect(localStorage.getItem(STORAGE_KEYS.importDraft)).toBeNull();
  });

  test("Up and Down move between the review's rows, Space ticks the focused one", async () => {
    await readStatement();
    const uberRows = screen.getByRole("table", { name: "2 × Uber — categorize once" });
    const [first, second] = within(uberRows).getAllByRole("row").slice(1);
    first.focus();
    await userEvent.keyboard("{ArrowDown}");
    await waitFor(() => expect(second).toHaveFocus());
    await userEvent.keyboard(" ");
    expect(within(second).getByRole("checkbox")).not.toBeChecked();
    expect(uberRows).toHaveAttribute("aria-rowcount", "3");
    await userEvent.keyboard("{ArrowUp}");
    await waitFor(() => expect(first).toHaveFocus());
  });

  test("a failed save keeps the review and offers to try again", async () => {
    const { bridge } = await readStatement();
    bridge.fail("confirm_import", { type: "database", message: "disk full" });
    const uberRows = screen.getByRole("table", { name: "2 × Uber — categorize once" });
    await userEvent.click(within(uberRows).getByRole("checkbox", { name: "Add every row" }));
    await userEvent.click(screen.getByRole("button", { name: "Add 1 transaction" }));
    expect(await screen.findByText("Lodra couldn't save these")).toBeInTheDocument();
    expect(screen.getByText("disk full")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Try saving again" })).toBeEnabled();
    expect(parseDraft(localStorage.getItem(STORAGE_KEYS.importDraft))).not.toBeNull();
  });

  test("a kept review is offered back, and thrown away on request", async () => {
    localStorage.setItem(
      STORAGE_KEYS.importDraft,
      JSON.stringify({ version: 1, transactions: READING.transactions, unreadable: [], duplicateIndices: [], fieldOverrides: {}, deselected: [], manualEntries: [], savedAt: "" }),
    );
    const first = importScreen();
    expect(await screen.findByText("Your last import is still here")).toBeInTheDocument();
    expect(screen.getByText("4 transactions, reviewed but not added yet.")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Pick up where you left off" }));
    expect(await screen.findByText("4 transactions found")).toBeInTheDocument();
    first.unmount();

    importScreen();
    await userEvent.click(await screen.findByRole("button", { name: "Start fresh instead" }));
    expect(screen.queryByText("Your last import is still here")).not.toBeInTheDocument();
    expect(localStorage.getItem(STORAGE_KEYS.importDraft)).toBeNull();
  });

  test("no reading service: the typed rejection wins over the later event", async () => {
    const view = importScreen({ import_cc_statement: () => Promise.reject({ type: "not_configured", message: "AI provider not configured" }) });
    await userEvent.click(await screen.findByRole("button", { name: "Drop your statement here" }));
    expect(await screen.findByText("Lodra needs a reading service first")).toBeInTheDocument();
    view.bridge.emit("import:error", { message: "Import failed: something else", recoverable: true });
    expect(screen.getByText("Lodra needs a reading service first")).toBeInTheDocument();
    expect(screen.getByRole("link", { name: "Set this up in Settings" })).toBeInTheDocument();
    expect(screen.getByRole("link", { name: "Add transactions manually" })).toHaveAttribute("href", "/spending/transactions");
  });

  test("a refused file shows the core's message; the drop zone opens from the keyboard", async () => {
    const view = importScreen();
    view.bridge.fail("validate_cc_file", { type: "validation", message: "Only images and PDFs supported" });
    const zone = await screen.findByRole("button", { name: "Drop your statement here" });
    zone.focus();
    await userEvent.keyboard("{Enter}");
    expect(await screen.findByText("Only images and PDFs supported")).toBeInTheDocument();
    expect(view.bridge.callsOf("import_cc_statement")).toEqual([]);
  });

  test.each([
    ["en", "Failed to validate file"],
    ["fr", "Impossible de vérifier le fichier"],
  ] as const)("a refusal without a message of its own says the check failed (%s)", async (language, text) => {
    renderApp(
      "/import",
      { ...BUDGET, "plugin:dialog|open": "/home/me/march.pdf", validate_cc_file: () => Promise.reject({ type: "file", message: "" }) },
      language,
    );
    await userEvent.click(await screen.findByRole("button", { name: language === "en" ? "Drop your statement here" : /relevé/ }));
    expect(await screen.findByText(text)).toBeInTheDocument();
  });

  test("pastes: a GIF or nothing is refused before any command; a PNG is stored and read", async () => {
    const view = importScreen({ save_import_clipboard_image: { file_path: "/data/imports/paste-1-1.png" } });
    await screen.findByRole("button", { name: "Drop your statement here" });
    const paste = (items: unknown[]) => fireEvent.paste(document.body, { clipboardData: { items } });
    const image = (type: string) => ({ kind: "file", type, getAsFile: () => new File([new Uint8Array([1, 2, 3])], "x", { type }) });
    paste([image("image/gif")]);
    expect(await screen.findByText("Only PNG and JPEG screenshots can be pasted.")).toBeInTheDocument();
    paste([]);
    expect(await screen.findByText("Clipboard has no image to paste. Copy a screenshot first.")).toBeInTheDocument();
    expect(view.bridge.callsOf("save_import_clipboard_image")).toEqual([]);
    paste([image("image/png")]);
    await waitFor(() => expect(view.bridge.callsOf("import_cc_statement")).toHaveLength(1));
    expect(view.bridge.callsOf("save_import_clipboard_image")).toEqual([{ bytes_base64: "AQID", extension: "png" }]);
    expect(view.bridge.callsOf("validate_cc_file")).toEqual([{ file_path: "/data/imports/paste-1-1.png" }]);
    // The stored picture's made-up name is never shown.
    expect(await screen.findByText("Pasted picture")).toBeInTheDocument();
    expect(screen.queryByText("march.pdf")).not.toBeInTheDocument();
  });

  test("a screenshot the paste event does not carry is read from the clipboard", async () => {
    const view = importScreen({ save_import_clipboard_image: { file_path: "/data/imports/paste-1-1.png" } });
    await screen.findByRole("button", { name: "Drop your statement here" });
    const png = new Blob([new Uint8Array([1, 2, 3])], { type: "image/png" });
    const read = vi.fn(async () => [{ types: ["image/png"], getType: async () => png }]);
    Object.defineProperty(navigator, "clipboard", { value: { read }, configurable: true });
    try {
      fireEvent.paste(document.body, { clipboardData: { items: [] } });
      await waitFor(() => expect(view.bridge.callsOf("import_cc_statement")).toHaveLength(1));
      expect(read).toHaveBeenCalledTimes(1);
      expect(view.bridge.callsOf("save_import_clipboard_image")).toEqual([{ bytes_base64: "AQID", extension: "png" }]);
    } finally {
      Reflect.deleteProperty(navigator, "clipboard");
    }
  });

  test("after 15 s a note, after 30 s the page stops waiting; a late result still opens the review", async () => {
    // Fake clocks that also run on their own, so the page's other waits still end.
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"], shouldAdvanceTime: true });
    try {
      const view = importScreen();
      await userEvent.click(await screen.findByRole("button", { name: "Drop your statement here" }));
      await screen.findByText("march.pdf");
      act(() => void vi.advanceTimersByTime(15_000));
      expect(screen.getByText("Still working. Larger statements take a bit longer.")).toBeInTheDocument();
      act(() => void vi.advanceTimersByTime(15_000));
      expect(screen.getByText("Lodra stopped waiting")).toBeInTheDocument();
      act(() => view.bridge.emit("import:complete", READING));
      expect(await screen.findByText("4 transactions found")).toBeInTheDocument();
    } finally {
      vi.useRealTimers();
    }
  });
});
