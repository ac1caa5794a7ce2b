import { waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, test } from "vitest";
import type { SystemTemplateDetail } from "../../records";
import { renderApp, screen, waitForPath } from "../../test/renderApp";
import { createI18n } from "../../i18n";
import { appliedMessage, changedTargets, templateTargets } from "./starterTemplate";

const TEMPLATE: SystemTemplateDetail = {
  id: "starter-ca",
  name: "Starter",
  description: null,
  groups: [
    { name: "Essentials", categories: [{ name: "Rent", target_cents: 150000 }, { name: "Groceries", target_cents: 60000 }] },
    { name: "Everyday", categories: [{ name: "Eating out", target_cents: null }] },
  ],
};

const SETUP_REPLIES = {
  check_onboarding_status: { needs_onboarding: true, setup_incomplete: true },
  list_system_templates: [{ id: "starter-ca", name: "Starter", description: null }],
  get_system_template_detail: TEMPLATE,
  get_budget_groups: [],
  get_accounts: [],
  get_assets: [],
  get_income_sources: [],
  complete_onboarding: null,
};

function setup(replies: Record<string, unknown> = {}) {
  return renderApp("/onboarding", { ...SETUP_REPLIES, ...replies });
}

describe("starter template targets", () => {
  test("only changed targets become overrides; an absent target counts as 0", () => {
    const typed = templateTargets(TEMPLATE);
    expect(changedTargets(TEMPLATE, typed)).toEqual([]);
    expect(changedTargets(TEMPLATE, { ...typed, "0/1": 55000, "1/0": 0 })).toEqual([
      { group_name: "Essentials", category_name: "Groceries", target_cents: 55000 },
    ]);
  });

  test.each([
    ["en", { groups_created: 0, categories_created: 0, skipped_groups: ["Essentials", "Everyday"] }, "Nothing was added — you already have every one of these groups: Essentials, Everyday"],
    ["en", { groups_created: 1, categories_created: 1, skipped_groups: ["Essentials"] }, "Added 1 group and 1 category. Skipped, because you already have them: Essentials"],
    ["en", { groups_created: 2, categories_created: 3, skipped_groups: [] }, "Added 2 groups and 3 categories."],
    ["fr", { groups_created: 1, categories_created: 4, skipped_groups: [] }, "1 groupe et 4 catégories ajoutés."],
    ["fr", { groups_created: 2, categories_created: 1, skipped_groups: [] }, "2 groupes et 1 catégorie ajoutés."],
  ] as const)("%s: result %j toasts %s", (language, result, text) => {
    const { t } = createI18n(language);
    const { key, values } = appliedMessage({ ...result, skipped_groups: [...result.skipped_groups] }, t);
    expect(t(key, values)).toBe(text);
  });
});

describe("set-up", () => {
  test("the starter budget sends the template without overrides when nothing changed, then goes to Today", async () => {
    const user = userEvent.setup();
    const { bridge, router } = setup({
      apply_system_template: { groups_created: 2, categories_created: 3, skipped_groups: [] },
    });
    expect(await screen.findByText("Let's get your money in one place")).toBeInTheDocument();
    expect(screen.getByText("Step 1 of 5")).toBeInTheDocument();
    bridge.on("check_onboarding_status", { needs_onboarding: false, setup_incomplete: true });
    await user.click(await screen.findByRole("button", { name: "Use this budget" }));
    await waitFor(() => expect(bridge.callsOf("apply_system_template")).toEqual([{ template_id: "starter-ca" }]));
    expect(await screen.findByText("Added 2 groups and 3 categories.")).toBeInTheDocument();
    await waitForPath(router, "/");
  });

  test("a changed target is sent as the one override", async () => {
    const user = userEvent.setup();
    const { bridge } = setup({ apply_system_template: { groups_created: 0, categories_created: 0, skipped_groups: ["Essentials", "Everyday"] } });
    const groceries = await screen.findByRole("textbox", { name: "Monthly target for Groceries" });
    await user.clear(groceries);
    await user.type(groceries, "550");
    await user.click(screen.getByRole("button", { name: "Use this budget" }));
    await waitFor(() =>
      expect(bridge.callsOf("apply_system_template")).toEqual([
        { template_id: "starter-ca", overrides: [{ group_name: "Essentials", category_name: "Groceries", target_cents: 55000 }] },
      ]),
    );
    expect(await screen.findByText("Nothing was added — you already have every one of these groups: Essentials, Everyday")).toBeInTheDocument();
  });

  test("without a template the manual path shows; a blank group name is refused before sending", async () => {
    const user = userEvent.setup();
    const { bridge } = setup({ list_system_templates: [] });
    expect(await screen.findByText(/The starter budget isn't available right now/)).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Save Group" }));
    expect(await screen.findByText("Group name is required")).toBeInTheDocument();
    expect(bridge.callsOf("create_budget_group")).toEqual([]);
  });

  test("steps move with Next, Skip and Back, each focusing its heading; Finish ends set-up", async () => {
    const user = userEvent.setup();
    const { bridge, router } = setup();
    await user.click(await screen.findByRole("button", { name: "Next" }));
    expect(await screen.findByRole("heading", { name: "Add your accounts" })).toHaveFocus();
    expect(screen.getByText("Step 2 of 5")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Skip" }));
    expect(await screen.findByRole("heading", { name: "Add what you own" })).toHaveFocus();
    await user.click(screen.getByRole("button", { name: "Back" }));
    expect(await screen.findByRole("heading", { name: "Add your accounts" })).toHaveFocus();
    for (let step = 0; step < 3; step++) await user.click(screen.getByRole("button", { name: "Next" }));
    expect(await screen.findByRole("heading", { name: "Read a statement" })).toBeInTheDocument();
    expect(screen.getByRole("link", { name: "Go to Import" })).toHaveAttribute("href", "/import");
    await user.click(screen.getByRole("button", { name: "Finish" }));
    await waitForPath(router, "/");
    expect(bridge.callsOf("complete_onboarding")).toHaveLength(1);
  });

  test('"Finish later" that fails stays on set-up with the toast', async () => {
    const user = userEvent.setup();
    const { bridge, router } = setup();
    bridge.fail("complete_onboarding", { type: "database", message: "disk full" });
    await user.click(await screen.findByRole("button", { name: "Finish later" }));
    expect(await screen.findByText("Failed to save changes")).toBeInTheDocument();
    expect(router.state.location.pathname).toBe("/onboarding");
  });

  test("an account needs a name and an institution; a valid one is created with the defaults", async () => {
    const user = userEvent.setup();
    const { bridge } = setup({
      create_account: { id: 1, name: "Everyday", institution: "Desjardins", account_type: "chequing", currency: "CAD", balance_cents: 0, created_at: "", updated_at: "" },
    });
    await user.click(await screen.findByRole("button", { name: "Next" }));
    await user.click(await screen.findByRole("button", { name: "Add an account" }));
    expect(await screen.findByText("Account name is required")).toBeInTheDocument();
    expect(screen.getByText("Institution is required")).toBeInTheDocument();
    await user.type(screen.getByRole("textbox", { name: "Name" }), "  Everyday ");
    await user.type(screen.getByRole("textbox", { name: "Institution" }), "Desjardins");
    await user.click(screen.getByRole("button", { name: "Add an account" }));
    await waitFor(() =>
      expect(bridge.callsOf("create_account")).toEqual([{ name: "Everyday", institution: "Desjardins", account_type: "chequing", currency: "CAD" }]),
    );
  });

  test("an asset worth 0 is refused under its field", async () => {
    const user = userEvent.setup();
    const { bridge } = setup();
    await user.click(await screen.findByRole("button", { name: "Next" }));
    await user.click(await screen.findByRole("button", { name: "Next" }));
    await user.type(await screen.findByRole("textbox", { name: "Name" }), "House");
    await user.click(screen.getByRole("button", { name: "Add an asset" }));
    expect(await screen.findByText("Enter what it's worth")).toBeInTheDocument();
    expect(bridge.callsOf("create_asset")).toEqual([]);
  });
});
