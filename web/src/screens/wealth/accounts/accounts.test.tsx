import { waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, test } from "vitest";
import { renderApp, screen } from "../../../test/renderApp";
import type { Account } from "../../../records";
import {
  ageInDays,
  allocationByType,
  balanceToStore,
  formatAge,
  relativeAge,
  STALE_AFTER_DAYS,
  tableGroups,
  totalsByCurrency,
} from "./accountFigures";

let nextId = 1;
const account = (fields: Partial<Account>): Account => ({
  id: nextId++,
  name: "Account",
  institution: "Bank",
  account_type: "chequing",
  currency: "CAD",
  balance_cents: 0,
  created_at: "2026-01-01 00:00:00",
  updated_at: "2026-01-01 00:00:00",
  ...fields,
});

/** A core timestamp ("YYYY-MM-DD HH:MM:SS", UTC) this many days before now. */
const daysAgo = (days: number) => new Date(Date.now() - days * 86_400_000 - 60_000).toISOString().slice(0, 19).replace("T", " ");

describe("account figures", () => {
  test.each([
    ["one currency, no card", [account({ balance_cents: 120000 }), account({ account_type: "tfsa", balance_cents: 30000 })], [{ currency: "CAD", totalCents: 150000, assetsCents: 150000, owedCents: 0, hasCard: false }]],
    ["a card stored negative", [account({ balance_cents: 120000 }), account({ account_type: "credit_card", balance_cents: -50000 })], [{ currency: "CAD", totalCents: 70000, assetsCents: 120000, owedCents: 50000, hasCard: true }]],
    ["a card stored positive", [account({ balance_cents: 120000 }), account({ account_type: "credit_card", balance_cents: 50000 })], [{ currency: "CAD", totalCents: 70000, assetsCents: 120000, owedCents: 50000, hasCard: true }]],
    [
      "two currencies, never added, sorted by code",
      [account({ currency: "USD", balance_cents: 9000 }), account({ balance_cents: 100 }), account({ currency: "USD", account_type: "credit_card", balance_cents: -1000 })],
      [
        { currency: "CAD", totalCents: 100, assetsCents: 100, owedCents: 0, hasCard: false },
        { currency: "USD", totalCents: 8000, assetsCents: 9000, owedCents: 1000, hasCard: true },
      ],
    ],
  ])("totals: %s", (_, accounts, expected) => expect(totalsByCurrency(accounts)).toEqual(expected));

  test("allocation: cards and zero sums left out, shares of the whole, largest first", () => {
    const shares = allocationByType([
      account({ account_type: "savings", balance_cents: 10000 }),
      account({ account_type: "tfsa", balance_cents: 30000 }),
      account({ account_type: "chequing", balance_cents: 5000 }),
      account({ account_type: "chequing", balance_cents: -5000 }),
      account({ account_type: "credit_card", balance_cents: -99999 }),
    ]);
    expect(shares).toEqual([
      { key: "tfsa", cents: 30000, share: 0.75 },
      { key: "savings", cents: 10000, share: 0.25 },
    ]);
  });

  test("the table lists asset accounts in type order, then the cards", () => {
    const groups = tableGroups([
      account({ name: "Visa", account_type: "credit_card" }),
      account({ name: "Crypto", account_type: "crypto" }),
      account({ name: "TFSA", account_type: "tfsa" }),
      account({ name: "Savings", account_type: "savings" }),
      account({ name: "Daily", account_type: "chequing" }),
    ]);
    expect(groups.assets.map((a) => a.name)).toEqual(["Daily", "Savings", "TFSA", "Crypto"]);
    expect(groups.cards.map((a) => a.name)).toEqual(["Visa"]);
  });

  test.each([
    ["a card stored negative", { account_type: "credit_card", balance_cents: -50000 }, 45000, -45000],
    ["a card stored positive", { account_type: "credit_card", balance_cents: 50000 }, 45000, 45000],
    ["a card at 0", { account_type: "credit_card", balance_cents: 0 }, 45000, 45000],
    ["a card paid off", { account_type: "credit_card", balance_cents: -50000 }, 0, -0],
    ["a chequing account", { account_type: "chequing", balance_cents: -2000 }, 45000, 45000],
  ])("balance typed on %s", (_, fields, typed, stored) => expect(balanceToStore(account(fields), typed)).toBe(stored));

  test.each([
    [0, { value: 0, unit: "day" }, "today", "aujourd’hui"],
    [1, { value: 1, unit: "day" }, "yesterday", "hier"],
    [13, { value: 13, unit: "day" }, "13 days ago", "il y a 13 jours"],
    [14, { value: 2, unit: "week" }, "2 weeks ago", "il y a 2 semaines"],
    [59, { value: 8, unit: "week" }, "8 weeks ago", "il y a 8 semaines"],
    [60, { value: 2, unit: "month" }, "2 months ago", "il y a 2 mois"],
  ])("age of %i days", (days, relative, english, french) => {
    expect(relativeAge(days)).toEqual(relative);
    expect(formatAge(days, "en-CA")).toBe(english);
    expect(formatAge(days, "fr-CA")).toBe(french);
  });

  test("ages count whole days and never go negative", () => {
    const now = new Date("2026-03-31T12:00:00Z");
    expect(ageInDays(new Date("2026-03-01T12:00:01Z"), now)).toBe(29);
    expect(ageInDays(new Date("2026-03-01T12:00:00Z"), now)).toBe(30);
    expect(ageInDays(new Date("2026-04-01T00:00:00Z"), now)).toBe(0);
  });
});

const CHEQUING = account({ id: 1, name: "Everyday", institution: "Desjardins", balance_cents: 250000, updated_at: daysAgo(29) });
const CARD = account({ id: 2, name: "Visa", institution: "RBC", account_type: "credit_card", balance_cents: -50000, updated_at: daysAgo(30) });
const TFSA = account({ id: 3, name: "Tax-free", institution: "Wealthsimple", account_type: "tfsa", balance_cents: 100000, updated_at: daysAgo(0) });
const NO_EARMARKS = ({ account_id }: Record<string, unknown>) => ({ account_id, balance_cents: 0, earmarked_cents: 0, unallocated_cents: 0, segments: [] });

const accountsScreen = (replies: Record<string, unknown> = {}, language: "en" | "fr" = "en") =>
  renderApp(
    "/wealth/accounts",
    {
      get_accounts: [CARD, TFSA, CHEQUING],
      get_current_net_worth: { total_cents: 500000, cash_cents: 250000, investments_cents: 100000, assets_cents: 200000, liabilities_cents: 50000 },
      get_account_earmark_breakdown: NO_EARMARKS,
      ...replies,
    },
    language,
  );

const rowNames = () => screen.getAllByRole("rowheader").map((cell) => cell.textContent ?? "");

describe("Accounts", () => {
  test("totals, the note on balances, the allocation and the table in its order", async () => {
    accountsScreen();
    expect(await screen.findByText("What your accounts add up to")).toBeInTheDocument();
    expect(screen.getByText("$3,000.00")).toBeInTheDocument();
    expect(screen.getByText("In cash and investments").nextSibling).toHaveTextContent("$3,500.00");
    expect(screen.getByText("Owed on cards").nextSibling).toHaveTextContent("$500.00");
    expect(screen.getByText(/These accounts contribute \$3,000\.00 to your net worth of \$5,000\.00\./)).toBeInTheDocument();
    // What the note says is what the program does: linked entries move balances.
    expect(screen.getByText(/an expense linked to an account takes its amount out of the balance/)).toBeInTheDocument();
    expect(screen.queryByText(/never adds or subtracts/)).not.toBeInTheDocument();
    const allocation = screen.getByRole("region", { name: "Allocation by type" });
    expect(within(allocation).getAllByRole("listitem").map((item) => item.textContent)).toEqual(["Chequing$2,500.0071.4%", "Tax-free savings (TFSA)$1,000.0028.6%"]);
    expect(rowNames()[0]).toMatch(/^Everyday/);
    expect(rowNames()[1]).toMatch(/^Tax-free/);
    expect(rowNames()[2]).toBe("Liabilities");
    expect(rowNames()[3]).toMatch(/^VisaRBC · Credit card · CAD/);
  });

  test("the age turns into a caution badge from 30 days", async () => {
    accountsScreen();
    const visa = (await screen.findByRole("rowheader", { name: /^Visa/ })).closest("tr")!;
    const everyday = screen.getByRole("rowheader", { name: /^Everyday/ }).closest("tr")!;
    const tfsa = screen.getByRole("rowheader", { name: /^Tax-free/ }).closest("tr")!;
    expect(STALE_AFTER_DAYS).toBe(30);
    expect(within(visa).getByText("Updated 4 weeks ago").className).toMatch(/caution/);
    expect(within(everyday).getByText("Updated 4 weeks ago").className).not.toMatch(/caution/);
    expect(within(tfsa).getByText("Updated today")).toBeInTheDocument();
  });

  test("a card stored at −500.00 shows 500.00; typing 450.00 stores −450.00", async () => {
    const { bridge } = accountsScreen({ update_account_balance: ({ id, balance_cents }: Record<string, unknown>) => ({ ...CARD, id, balance_cents }) });
    const edit = await screen.findByRole("button", { name: "Edit the balance of Visa" });
    expect(edit).toHaveTextContent("$500.00");
    await userEvent.click(edit);
    const field = screen.getByRole("textbox", { name: "Edit the balance of Visa" });
    await userEvent.clear(field);
    await userEvent.type(field, "450{Enter}");
    await waitFor(() => expect(bridge.callsOf("update_account_balance")).toEqual([{ id: 2, balance_cents: -45000 }]));
    // The write refreshes the list, net worth and that account's earmarks.
    await waitFor(() => expect(bridge.callsOf("get_accounts").length).toBe(2));
    await waitFor(() => expect(bridge.callsOf("get_current_net_worth").length).toBe(2));
    await waitFor(() => expect(bridge.callsOf("get_account_earmark_breakdown").length).toBe(6));
  });

  test("every balance at 0: the allocation card says there is nothing to divide", async () => {
    accountsScreen({ get_accounts: [account({ balance_cents: 0 }), account({ id: 9, name: "Savings", account_type: "savings", balance_cents: 0 })] });
    const card = await screen.findByRole("region", { name: "Allocation by type" });
    expect(within(card).getByText("Nothing to divide yet: every balance is 0.")).toBeInTheDocument();
  });

  test("two currencies: one figure per currency with its code, and the note", async () => {
    accountsScreen({ get_accounts: [CHEQUING, account({ id: 9, name: "US chequing", currency: "USD", balance_cents: 70000 })] });
    // Once among the totals, once over each currency's own allocation.
    expect(await screen.findAllByText("In CAD")).toHaveLength(2);
    expect(screen.getAllByText("In USD")).toHaveLength(2);
    // The USD total, its allocation and the row: any currency but CAD carries its code.
    expect(screen.getAllByText("$700.00 USD")).toHaveLength(3);
    expect(screen.getByText(/they are never added together/)).toBeInTheDocument();
    expect(screen.queryByText("What your accounts add up to")).not.toBeInTheDocument();
    expect(screen.queryByText(/These accounts contribute/)).not.toBeInTheDocument();
  });

  test("earmarks: the amount set aside, and per project its share of the balance", async () => {
    accountsScreen({
      get_account_earmark_breakdown: ({ account_id }: Record<string, unknown>) =>
        account_id === 1
          ? { account_id: 1, balance_cents: 250000, earmarked_cents: 80000, unallocated_cents: 170000, segments: [{ project_id: 4, project_name: "Trip", earmarked_cents: 50000 }, { project_id: 5, project_name: "Car", earmarked_cents: 30000 }] }
          : NO_EARMARKS({ account_id }),
    });
    const toggle = await screen.findByRole("button", { name: "Show what Everyday holds for each goal" });
    expect(toggle).toHaveTextContent("$800.00set aside");
    await userEvent.click(toggle);
    expect(screen.getByText("Unallocated").nextSibling).toHaveTextContent("$1,700.00");
    await userEvent.click(screen.getByRole("button", { name: "About Trip's $500.00" }));
    expect(await screen.findByText("20.0% of Everyday's balance")).toBeInTheDocument();
  });

  test("deleting an earmarked account shows the core's refusal", async () => {
    const { bridge } = accountsScreen();
    bridge.fail("delete_account", { type: "validation", message: "This account holds money set aside for Trip.", field: "id" });
    await userEvent.click(await screen.findByRole("button", { name: "Actions for Visa" }));
    await userEvent.click(await screen.findByRole("menuitem", { name: "Delete account" }));
    const dialog = await screen.findByRole("alertdialog");
    await userEvent.click(within(dialog).getByRole("button", { name: "Delete account" }));
    expect(await screen.findByText("This account holds money set aside for Trip.")).toBeInTheDocument();
    bridge.fail("delete_account", { type: "database", message: "disk I/O error" });
    await userEvent.click(within(dialog).getByRole("button", { name: "Delete account" }));
    expect(await screen.findByText("Failed to delete")).toBeInTheDocument();
  });

  test("editing sends the four fields", async () => {
    const { bridge } = accountsScreen({ update_account: (args: Record<string, unknown>) => ({ ...CHEQUING, ...args }) });
    await userEvent.click(await screen.findByRole("button", { name: "Actions for Everyday" }));
    await userEvent.click(await screen.findByRole("menuitem", { name: "Edit account" }));
    const panel = await screen.findByRole("dialog", { name: "Edit account" });
    await userEvent.clear(within(panel).getByLabelText("Name"));
    await userEvent.type(within(panel).getByLabelText("Name"), "Daily");
    await userEvent.selectOptions(within(panel).getByLabelText("Currency"), "USD");
    await userEvent.click(within(panel).getByRole("button", { name: "Save Account" }));
    await waitFor(() => expect(bridge.callsOf("update_account")).toEqual([{ id: 1, name: "Daily", institution: "Desjardins", account_type: "chequing", currency: "USD" }]));
  });

  test("adding refuses blanks", async () => {
    const { bridge } = accountsScreen();
    await userEvent.click(await screen.findByRole("button", { name: "Add an account" }));
    const adding = await screen.findByRole("dialog", { name: "Add an account" });
    await userEvent.click(within(adding).getByRole("button", { name: "Save Account" }));
    expect(within(adding).getByText("Account name is required")).toBeInTheDocument();
    expect(bridge.callsOf("create_account")).toEqual([]);
  });

  test("no accounts: the empty state; a failing read: the card's error", async () => {
    const first = accountsScreen({ get_accounts: [] });
    expect(await screen.findByText("No accounts yet")).toBeInTheDocument();
    first.unmount();
    accountsScreen().bridge.fail("get_accounts", { type: "database", message: "no" });
    expect(await screen.findByText("This couldn't be loaded.")).toBeInTheDocument();
    expect(screen.getByRole("heading", { name: "Accounts" })).toBeInTheDocument();
  });

  test("French", async () => {
    accountsScreen({}, "fr");
    expect(await screen.findByText("Le total de vos comptes")).toBeInTheDocument();
    expect(screen.getByText(/une dépense liée à un compte retire son montant du solde/)).toBeInTheDocument();
    expect(screen.getByText("Passif")).toBeInTheDocument();
  });
});
