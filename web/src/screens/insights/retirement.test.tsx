import { fireEvent, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, test } from "vitest";
import type { RetirementInput } from "../../records";
import { renderApp, screen } from "../../test/renderApp";

const INPUT: RetirementInput = {
  account_balances: [
    { account_type: "chequing", total_cents: 500_000 },
    { account_type: "tfsa", total_cents: 5_000_000 },
  ],
  avg_monthly_income_cents: 600_000,
  avg_monthly_expense_cents: 400_000,
  income_month_count: 6,
  expense_month_count: 6,
};

const NO_SETTINGS = {
  get_retirement_pension_cents: null,
  get_retirement_employer_pension_cents: null,
  get_retirement_employer_pension_start_age: null,
  get_retirement_pension_tax_rate_percent: null,
  get_retirement_age_override: null,
};

const LOCAL = { get_user_profile: () => Promise.reject({ type: "auth", message: "Not signed in" }) };
const CANADIAN = {
  get_user_profile: {
    schema_version: 1,
    cognito_sub: "sub",
    first_name: "Jo",
    last_name: null,
    birth_date: "1986-01-01",
    income_bracket: null,
    income_bracket_currency: null,
    country_code: "CA",
    subdivision_code: null,
    created_at: "",
    updated_at: "",
  },
};

const retirementPage = (replies: Record<string, unknown> = {}, language: "en" | "fr" = "en") =>
  renderApp("/insights/retirement", { get_retirement_input: INPUT, ...NO_SETTINGS, ...LOCAL, ...replies }, language);

describe("Retirement", () => {
  test("on a local profile without an age, asks for one and saves it", async () => {
    const user = userEvent.setup();
    let saved: number | null = null;
    const { bridge } = retirementPage({
      get_retirement_age_override: () => saved,
      set_retirement_age_override: ({ years }: Record<string, unknown>) => {
        saved = years as number;
        return null;
      },
    });
    expect(await screen.findByText("Set your age to see your retirement outlook")).toBeTruthy();
    const field = screen.getByLabelText("Your age");
    await user.type(field, "40");
    await user.click(within(field.closest("form") as HTMLElement).getByRole("button", { name: "Save" }));
    expect(await screen.findByText(/You spend \$4,000\.00\/mo today/)).toBeTruthy();
    expect(bridge.callsOf("set_retirement_age_override")).toEqual([{ years: 40 }]);
    expect(screen.getAllByRole("columnheader").map((cell) => cell.textContent)).toContain("Age 70");
  });

  test("a Canadian without saved settings gets the prefilled pension from 65 and the automatic tax", async () => {
    retirementPage(CANADIAN);
    expect(await screen.findByText(/Prefilled using published Government of Canada/)).toBeTruthy();
    expect(screen.getByText("Counted from age 65.")).toBeTruthy();
    expect(screen.getByText("Auto-estimated")).toBeTruthy();
    expect((screen.getByLabelText("Government pension, a year") as HTMLInputElement).value).toBe("19,548.00");
    expect(screen.getByText(/^Age \d+, from your profile\.$/)).toBeTruthy();
  });

  test("moving the savings control explores an amount; Back to my pace returns", async () => {
    const user = userEvent.setup();
    retirementPage({ get_retirement_age_override: 40 });
    const slider = await screen.findByRole("slider", { name: "Monthly savings" });
    expect(screen.getByText("(current pace)")).toBeTruthy();
    slider.focus();
    fireEvent.change(slider, { target: { value: "250000" } });
    expect(await screen.findByText("(exploring)")).toBeTruthy();
    expect(screen.getByText(/^Exploring \$2,500\.00\/mo against \$4,000\.00\/mo/)).toBeTruthy();
    await user.click(screen.getByRole("button", { name: "Back to my pace" }));
    expect(screen.getByText("(current pace)")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Back to my pace" })).toBeNull();
  });

  test("a horizon tab changes the columns", async () => {
    const user = userEvent.setup();
    retirementPage({ get_retirement_age_override: 40 });
    await user.click(await screen.findByRole("tab", { name: "Next 6 years" }));
    const heads = screen.getAllByRole("columnheader").map((cell) => cell.textContent);
    expect(heads).toEqual(["Monthly savings", "Age 41", "Age 42", "Age 43", "Age 44", "Age 45", "Age 46"]);
    const rows = screen.getAllByRole("row").slice(1);
    expect(rows).toHaveLength(7);
  });

  test("a refused setting shows the core's message under its field", async () => {
    const user = userEvent.setup();
    retirementPage({
      get_retirement_age_override: 40,
      set_retirement_pension_tax_rate_percent: () => Promise.reject({ type: "validation", message: "Tax rate must be between 0 and 60", field: "percent" }),
    });
    const field = await screen.findByLabelText("Tax rate on retirement income");
    await user.clear(field);
    await user.type(field, "75");
    await user.click(within(field.closest("form") as HTMLElement).getByRole("button", { name: "Save" }));
    expect(await screen.findByText("Tax rate must be between 0 and 60")).toBeTruthy();
    expect((field as HTMLInputElement).value).toBe("75");
  });

  test("a saved tax rate offers the estimate back", async () => {
    const user = userEvent.setup();
    let rate: number | null = 20;
    const { bridge } = retirementPage({
      ...CANADIAN,
      get_retirement_pension_tax_rate_percent: () => rate,
      clear_retirement_pension_tax_rate_percent: () => {
        rate = null;
        return null;
      },
    });
    await user.click(await screen.findByRole("button", { name: /^Use our estimate \(\d+(\.\d)?%\)$/ }));
    await waitFor(() => expect(screen.getByText("Auto-estimated")).toBeTruthy());
    expect(bridge.callsOf("clear_retirement_pension_tax_rate_percent")).toHaveLength(1);
  });

  test("without accounts or expense history", async () => {
    retirementPage({ get_retirement_input: { ...INPUT, account_balances: [] } });
    expect(await screen.findByText("Add accounts and expense history to see your retirement outlook.")).toBeTruthy();
  });

  test("without expense months, the caution", async () => {
    retirementPage({ get_retirement_input: { ...INPUT, expense_month_count: 0, avg_monthly_expense_cents: 0 }, get_retirement_age_override: 30 });
    expect(await screen.findByRole("note")).toHaveProperty("textContent", "No expense history yet — this projection uses $0 as your current spending until you record some.");
  });

  test("reads in French", async () => {
    retirementPage({ get_retirement_age_override: 40 }, "fr");
    expect(await screen.findByText("Vos hypothèses")).toBeTruthy();
    expect(screen.getByText("(rythme actuel)")).toBeTruthy();
  });
});
