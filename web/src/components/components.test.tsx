import { QueryClient, QueryClientProvider, useQuery } from "@tanstack/react-query";
import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState, type ReactNode } from "react";
import { I18nextProvider } from "react-i18next";
import { describe, expect, test, vi } from "vitest";
import { installMockBridge } from "../bridge.mock";
import { createI18n, type Language } from "../i18n";
import { MAX_AMOUNT_CENTS } from "../money";
import { setValuesHidden } from "../preferences";
import { AmountInput } from "./AmountInput";
import { QueryState } from "./Card";
import { categoryStatus } from "./categoryStatus";
import { CheckedNumberEdit } from "./CheckedNumberEdit";
import { DataTable, nextSort, type Column } from "./DataTable";
import { DateInput, dateLayout, parseDateText } from "./DateInput";
import { FilePickButton } from "./FilePickButton";
import { InlineAmountEdit, InlineNumberEdit, InlineTextEdit } from "./InlineEdit";
import { Meter } from "./Meter";
import { Money, useMoney } from "./Money";

function renderWith(ui: ReactNode, language: Language = "en") {
  const i18n = createI18n(language);
  const queryClient = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  const view = render(
    <QueryClientProvider client={queryClient}>
      <I18nextProvider i18n={i18n}>{ui}</I18nextProvider>
    </QueryClientProvider>,
  );
  return { ...view, i18n };
}

const nb = (text: string | null) => (text ?? "").replace(/[\u202f\u00a0]/g, " ");

describe("Money", () => {
  test.each([
    ["en", -123456, undefined, "-$1,234.56"],
    ["fr", -123456, undefined, "-1 234,56 $"],
    ["en", 2500, "change", "+$25.00"],
  ] as const)("%s %i shows %s", (language, cents, sign, text) => {
    const { container } = renderWith(<Money cents={cents} sign={sign} />, language);
    expect(nb(container.textContent)).toBe(text);
  });

  test("masked: every digit a bullet, the rest kept, and readers hear Amount hidden", () => {
    setValuesHidden(true);
    const { container } = renderWith(<Money cents={-123456} />);
    const drawn = container.querySelector("[aria-hidden]");
    expect(drawn?.textContent).toBe("-$•,•••.••");
    expect(screen.getByText("Amount hidden")).toHaveClass("sr-only");
  });

  test("in a sentence the whole amount becomes the words", () => {
    function Sentence() {
      const money = useMoney();
      return <p>{`${money.text(500)} / ${money.figure(500)}`}</p>;
    }
    setValuesHidden(true);
    renderWith(<Sentence />, "fr");
    expect(nb(screen.getByText(/Montant masqué/).textContent)).toBe("Montant masqué / •,•• $");
  });
});

function AmountField({ initial = 0, onValue = () => {} }: { initial?: number; onValue?: (cents: number | null) => void }) {
  const [value, setValue] = useState(initial);
  return (
    <>
      <label htmlFor="amount">Amount</label>
      <AmountInput
        id="amount"
        value={value}
        onValueChange={(cents) => {
          onValue(cents);
          if (cents !== null) setValue(cents);
        }}
      />
      <button type="button">elsewhere</button>
    </>
  );
}

describe("AmountInput", () => {
  test("typing keeps digits and two decimals; blurred it groups; focused it is plain", async () => {
    const onValue = vi.fn();
    renderWith(<AmountField onValue={onValue} />);
    const field = screen.getByLabelText("Amount");
    expect(field).toHaveAttribute("placeholder", "0.00");
    await userEvent.type(field, "1a2b34..5.678");
    expect(field).toHaveValue("1234.56");
    expect(onValue).toHaveBeenLastCalledWith(123456);
    await userEvent.tab();
    expect(field).toHaveValue("1,234.56");
    await userEvent.click(field);
    expect(field).toHaveValue("1234.56");
  });

  test("0 shows as empty, and a lone point is 0", async () => {
    const onValue = vi.fn();
    renderWith(<AmountField initial={0} onValue={onValue} />);
    const field = screen.getByLabelText("Amount");
    expect(field).toHaveValue("");
    await userEvent.type(field, ".");
    expect(onValue).toHaveBeenLastCalledWith(0);
  });

  test.each([
    ["90071992547409.91", MAX_AMOUNT_CENTS, false],
    ["90071992547409.92", null, true],
  ])("%s → %s, refused: %s", async (typed, reported, refused) => {
    const onValue = vi.fn();
    renderWith(<AmountField onValue={onValue} />);
    const field = screen.getByLabelText("Amount");
    await userEvent.type(field, typed);
    expect(onValue).toHaveBeenLastCalledWith(reported);
    await userEvent.tab();
    if (refused) {
      // The refused text stays as typed, with the reason under the field.
      expect(field).toHaveValue(typed);
      expect(field).toHaveAttribute("aria-invalid", "true");
      expect(screen.getByRole("alert")).toHaveTextContent("That amount is too large.");
    } else {
      expect(screen.queryByRole("alert")).toBeNull();
    }
  });
});

describe("AmountInput with amounts hidden", () => {
  test("at rest every digit is a bullet; typed in, the amount is drawn as dots; readers hear Amount hidden", async () => {
    setValuesHidden(true);
    const onValue = vi.fn();
    renderWith(<AmountField initial={123456} onValue={onValue} />);
    const field = screen.getByLabelText("Amount");
    expect(field).toHaveValue("•,•••.••");
    expect(field).toHaveAccessibleDescription("Amount hidden");
    await userEvent.click(field);
    expect(field.className).toContain("[-webkit-text-security:disc]");
    await userEvent.clear(field);
    await userEvent.type(field, "78.9");
    expect(onValue).toHaveBeenLastCalledWith(7890);
    await userEvent.tab();
    expect(field).toHaveValue("••.••");
    expect(field.className).not.toContain("text-security");
  });

  test("shown amounts are left as they are", () => {
    renderWith(<AmountField initial={123456} />);
    const field = screen.getByLabelText("Amount");
    expect(field).toHaveValue("1,234.56");
    expect(field).not.toHaveAccessibleDescription("Amount hidden");
  });
});

describe("in-place edits", () => {
  test.each([
    ["Enter saves a changed text", "{Enter}", ["Groceries and more"]],
    ["Escape keeps the old text", "{Escape}", []],
  ])("%s", async (_, key, saved) => {
    const onSave = vi.fn();
    renderWith(<InlineTextEdit value="Groceries" label="Rename Groceries" onSave={onSave} />);
    await userEvent.click(screen.getByRole("button", { name: "Rename Groceries" }));
    await userEvent.type(screen.getByRole("textbox", { name: "Rename Groceries" }), " and more  " + key);
    expect(onSave.mock.calls.map((call) => call[0])).toEqual(saved);
    await waitFor(() => expect(screen.getByRole("button", { name: "Rename Groceries" })).toHaveFocus());
  });

  test.each([
    ["a blank name", "{Control>}a{/Control}{Backspace}   "],
    ["the same name", "{Control>}a{/Control}Groceries"],
  ])("%s is not saved on blur", async (_, keys) => {
    const onSave = vi.fn();
    renderWith(<InlineTextEdit value="Groceries" label="Rename" onSave={onSave} />);
    await userEvent.click(screen.getByRole("button", { name: "Rename" }));
    await userEvent.type(screen.getByRole("textbox"), keys);
    await userEvent.tab();
    expect(onSave).not.toHaveBeenCalled();
  });

  test.each([
    ["25", [2500]],
    ["0", []],
    ["90071992547409.92", []],
    ["12", []],
  ])("amount %s saves %o", async (typed, saved) => {
    const onSave = vi.fn();
    renderWith(<InlineAmountEdit cents={1200} label="Amount of Lunch" display="$12.00" onSave={onSave} />);
    await userEvent.click(screen.getByRole("button", { name: "Amount of Lunch" }));
    const field = screen.getByRole("textbox", { name: "Amount of Lunch" });
    await userEvent.clear(field);
    await userEvent.type(field, `${typed}{Enter}`);
    expect(onSave.mock.calls.map((call) => call[0])).toEqual(saved);
  });

  test.each([
    ["31", [31]],
    ["32", []],
    ["0", []],
    // The point cannot be typed: "3.5" arrives as 35, out of range.
    ["3.5", []],
  ])("whole number %s within 1..31 saves %o", async (typed, saved) => {
    const onSave = vi.fn();
    renderWith(<InlineNumberEdit value={15} min={1} max={31} label="Day" onSave={onSave} />);
    await userEvent.click(screen.getByRole("button", { name: "Day" }));
    const field = screen.getByRole("textbox", { name: "Day" });
    await userEvent.clear(field);
    await userEvent.type(field, `${typed}{Enter}`);
    expect(onSave.mock.calls.map((call) => call[0])).toEqual(saved);
  });
});

describe("a checked number edited in place", () => {
  const evenOnly = (text: string) => (/^\d+$/.test(text) && Number(text) % 2 === 0 ? Number(text) : null);
  function renderChecked(onSave: (next: number) => unknown) {
    renderWith(
      <>
        <CheckedNumberEdit value={4} display="4 wheels" valueLabel="Wheels: 4" fieldLabel="Wheels" read={evenOnly} refusal="Enter an even number" onSave={onSave} />
        <button type="button">Elsewhere</button>
      </>,
    );
  }

  test.each([
    ["a refused text stays with its message", "3", [], true],
    ["an unchanged value just closes", "4", [], false],
    ["an accepted change is saved", "6", [6], false],
  ])("leaving the field: %s, and the focus stays where it went", async (_, typed, saved, stays) => {
    const onSave = vi.fn();
    renderChecked(onSave);
    await userEvent.click(screen.getByRole("button", { name: "Wheels: 4" }));
    const field = screen.getByRole("textbox", { name: "Wheels" });
    await userEvent.clear(field);
    await userEvent.type(field, typed);
    await userEvent.click(screen.getByRole("button", { name: "Elsewhere" }));
    expect(onSave.mock.calls.map((call) => call[0])).toEqual(saved);
    expect(screen.queryByRole("textbox", { name: "Wheels", description: "Enter an even number" }) !== null).toBe(stays);
    expect(screen.queryByRole("textbox", { name: "Wheels" }) !== null).toBe(stays);
    await new Promise(requestAnimationFrame);
    expect(screen.getByRole("button", { name: "Elsewhere" })).toHaveFocus();
  });

  test("Escape drops a refused text and gives the focus back to the value", async () => {
    const onSave = vi.fn();
    renderChecked(onSave);
    await userEvent.click(screen.getByRole("button", { name: "Wheels: 4" }));
    await userEvent.type(screen.getByRole("textbox", { name: "Wheels" }), "1{Enter}");
    expect(screen.getByRole("alert")).toHaveTextContent("Enter an even number");
    await userEvent.keyboard("{Escape}");
    expect(onSave).not.toHaveBeenCalled();
    await waitFor(() => expect(screen.getByRole("button", { name: "Wheels: 4" })).toHaveFocus());
  });
});

describe("meter and status", () => {
  test.each([
    [0.5, 50],
    [1.2, 100],
    [-1, 0],
    [Number.NaN, 0],
  ])("ratio %f fills %i%%", (ratio, percent) => {
    renderWith(<Meter ratio={ratio} label="Budget" valueText="text" />);
    expect(screen.getByRole("meter", { name: "Budget" })).toHaveAttribute("aria-valuenow", String(percent));
  });

  test.each([
    [0, 100, "no-target"],
    [-5, 0, "no-target"],
    [50000, 60000, "over"],
    [50000, 50000, "met"],
    [50000, 100, "under"],
    [50000, 0, "under"],
  ] as const)("target %i, spent %i: %s", (target, spent, status) => expect(categoryStatus(target, spent)).toBe(status));
});

describe("QueryState", () => {
  function Reader({ read }: { read: () => Promise<string[]> }) {
    const query = useQuery({ queryKey: ["rows"], queryFn: read });
    return (
      <QueryState query={query} isEmpty={(rows) => rows.length === 0} empty={<p>Nothing yet</p>}>
        {(rows) => <p>{rows.join(",")}</p>}
      </QueryState>
    );
  }

  test("loading, then the rows", async () => {
    renderWith(<Reader read={async () => ["a", "b"]} />);
    expect(screen.getByRole("status")).toBeInTheDocument();
    expect(await screen.findByText("a,b")).toBeInTheDocument();
  });

  test("an empty reply shows the empty state", async () => {
    renderWith(<Reader read={async () => []} />);
    expect(await screen.findByText("Nothing yet")).toBeInTheDocument();
  });

  test("a failing read shows its own error, and Try again reads again", async () => {
    let attempt = 0;
    renderWith(
      <Reader
        read={async () => {
          attempt += 1;
          if (attempt === 1) throw new Error("no");
          return ["back"];
        }}
      />,
    );
    expect(await screen.findByRole("alert")).toHaveTextContent("This couldn't be loaded.");
    await userEvent.click(screen.getByRole("button", { name: "Try again" }));
    expect(await screen.findByText("back")).toBeInTheDocument();
  });
});

describe("FilePickButton", () => {
  test.each([
    ["a chosen file is handed on", "/home/me/face.png", ["/home/me/face.png"]],
    ["a cancelled dialog changes nothing", null, []],
  ])("%s", async (_, reply, picked) => {
    const bridge = installMockBridge({ "plugin:dialog|open": reply });
    const onPick = vi.fn();
    renderWith(
      <FilePickButton filter={{ name: "Images", extensions: ["png"] }} onPick={onPick}>
        Choose
      </FilePickButton>,
    );
    await userEvent.click(screen.getByRole("button", { name: "Choose" }));
    await waitFor(() => expect(screen.getByRole("button", { name: "Choose" })).toBeEnabled());
    expect(bridge.callsOf("plugin:dialog|open")).toHaveLength(1);
    expect(onPick.mock.calls.map((call) => call[0])).toEqual(picked);
  });
});

interface Item {
  id: number;
  name: string;
  cents: number;
}

const COLUMNS: Column<Item>[] = [
  { id: "name", header: "Name", cell: (row) => row.name, sort: { compare: (a, b) => a.name.localeCompare(b.name), first: "asc" } },
  { id: "cents", header: "Amount", align: "end", cell: (row) => String(row.cents), sort: { compare: (a, b) => a.cents - b.cents, first: "desc" } },
];

function Table({ items, onOpen = () => {} }: { items: Item[]; onOpen?: (item: Item) => void }) {
  const [selected, setSelected] = useState<Set<number>>(new Set());
  return (
    <>
      <DataTable
        caption="Items"
        rows={items}
        rowKey={(row) => row.id}
        columns={COLUMNS}
        defaultSort={{ columnId: "name", direction: "asc" }}
        onOpen={onOpen}
        selection={{ selected, onChange: setSelected, rowLabel: (row) => `Select ${row.name}`, allLabel: "Select all" }}
        footer={<span>{selected.size} selected</span>}
      />
    </>
  );
}

const names = () => screen.getAllByRole("row").slice(1).map((row) => within(row).getAllByRole("cell")[1].textContent);

describe("DataTable", () => {
  const items: Item[] = [
    { id: 1, name: "Cafe", cents: 500 },
    { id: 2, name: "Apple", cents: 9000 },
    { id: 3, name: "Bakery", cents: 1500 },
  ];

  test("sorted by its default, a header click sorts by its first direction, a second reverses", async () => {
    renderWith(<Table items={items} />);
    expect(names()).toEqual(["Apple", "Bakery", "Cafe"]);
    const amount = screen.getByRole("button", { name: /^Amount,/ });
    await userEvent.click(amount);
    expect(screen.getAllByRole("row").slice(1).map((row) => within(row).getAllByRole("cell")[2].textContent)).toEqual(["9000", "1500", "500"]);
    expect(screen.getAllByRole("columnheader")[2]).toHaveAttribute("aria-sort", "descending");
    await userEvent.click(amount);
    expect(screen.getAllByRole("row").slice(1).map((row) => within(row).getAllByRole("cell")[2].textContent)).toEqual(["500", "1500", "9000"]);
  });

  test.each([
    [undefined, "name", "asc", { columnId: "name", direction: "asc" }],
    [{ columnId: "name", direction: "asc" }, "name", "asc", { columnId: "name", direction: "desc" }],
    [{ columnId: "name", direction: "desc" }, "cents", "desc", { columnId: "cents", direction: "desc" }],
  ] as const)("nextSort(%o, %s)", (current, column, first, expected) => expect(nextSort(current, column, first)).toEqual(expected));

  test("selecting rows, all rows, and opening a row by click or Enter", async () => {
    const onOpen = vi.fn();
    renderWith(<Table items={items} onOpen={onOpen} />);
    await userEvent.click(screen.getByRole("checkbox", { name: "Select Bakery" }));
    expect(screen.getByText("1 selected")).toBeInTheDocument();
    expect(onOpen).not.toHaveBeenCalled();
    await userEvent.click(screen.getByRole("checkbox", { name: "Select all" }));
    expect(screen.getByText("3 selected")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("checkbox", { name: "Select all" }));
    expect(screen.getByText("0 selected")).toBeInTheDocument();
    await userEvent.click(screen.getByText("Cafe"));
    const apple = screen.getAllByRole("row")[1];
    act(() => apple.focus());
    await userEvent.keyboard("{Enter}");
    expect(onOpen.mock.calls.map((call) => call[0].name)).toEqual(["Cafe", "Apple"]);
  });

  test("a long list draws only the rows in view, and the arrows walk past them", async () => {
    const many = Array.from({ length: 2000 }, (_, index) => ({ id: index, name: `Shop ${String(index).padStart(4, "0")}`, cents: index }));
    renderWith(<Table items={many} />);
    const drawn = screen.getAllByRole("row").length - 1;
    expect(drawn).toBeGreaterThan(5);
    expect(drawn).toBeLessThan(60);
    expect(screen.getByRole("table")).toHaveAttribute("aria-rowcount", "2001");
    const first = screen.getAllByRole("row")[1];
    act(() => first.focus());
    await userEvent.keyboard("{ArrowDown}");
    await waitFor(() => expect(document.activeElement).toHaveAttribute("data-row-index", "1"));
  });
});

describe("DateInput", () => {
  function DateProbe({ initial, onValue }: { initial: string; onValue: (value: string) => void }) {
    const [value, setValue] = useState(initial);
    return (
      <>
        <DateInput
          aria-label="Date"
          value={value}
          onChange={(next) => {
            setValue(next);
            onValue(next);
          }}
        />
        <button type="button" onClick={() => setValue("2025-12-31")}>
          Reset
        </button>
      </>
    );
  }

  test.each([
    ["en", { year: "YYYY", month: "MM", day: "DD" }],
    ["fr", { year: "AAAA", month: "MM", day: "JJ" }],
  ] as const)("in %s it shows and takes dates in the language's own order, whatever the system's", async (language, letters) => {
    // The order and separator are the engine's for the language's locale
    // (English and French may differ); the field must agree with them both ways.
    const layout = dateLayout(language);
    const written = (parts: Record<"year" | "month" | "day", string>) => layout.order.map((part) => parts[part]).join(layout.separator);
    const values: string[] = [];
    renderWith(<DateProbe initial="2026-03-05" onValue={(value) => values.push(value)} />, language);
    const input = screen.getByRole("textbox", { name: "Date" });
    expect(input).toHaveValue(written({ year: "2026", month: "03", day: "05" }));
    expect(input).toHaveAttribute("placeholder", written(letters));

    const user = userEvent.setup();
    await user.clear(input);
    await user.type(input, written({ year: "2026", month: "4", day: "7" }));
    expect(values.at(-1)).toBe("2026-04-07");
    expect(input).not.toHaveAttribute("aria-invalid");

    await user.clear(input);
    await user.type(input, written({ year: "2026", month: "02", day: "30" }));
    expect(values.at(-1)).toBe("");
    expect(input).toHaveValue(written({ year: "2026", month: "02", day: "30" })); // kept as typed, marked
    expect(input).toHaveAttribute("aria-invalid", "true");

    await user.click(screen.getByRole("button", { name: "Reset" }));
    expect(input).toHaveValue(written({ year: "2025", month: "12", day: "31" }));
    expect(input).not.toHaveAttribute("aria-invalid");
  });

  test.each([
    // A layout in another order reads the runs in that order.
    [{ order: ["day", "month", "year"], separator: "/" }, "5/3/2026", "2026-03-05"],
    [{ order: ["day", "month", "year"], separator: "/" }, "2026-03-05", "2026-03-05"],
    [{ order: ["year", "month", "day"], separator: "-" }, " 2026 03 05 ", "2026-03-05"],
    [{ order: ["year", "month", "day"], separator: "-" }, "26-03-05", null],
    [{ order: ["year", "month", "day"], separator: "-" }, "2026-13-01", null],
    [{ order: ["year", "month", "day"], separator: "-" }, "2026-03", null],
    [{ order: ["year", "month", "day"], separator: "-" }, "2026-03-05x", null],
  ] as const)("%o reads %j as %s", (layout, text, iso) => {
    expect(parseDateText(text, { order: [...layout.order], separator: layout.separator })).toBe(iso);
  });
});
