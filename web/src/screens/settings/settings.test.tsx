import { waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, test, vi } from "vitest";
import { getPreferences, reloadPreferences } from "../../preferences";
import { STORAGE_KEYS } from "../../storage";
import { renderApp, screen, waitForPath } from "../../test/renderApp";
import { sectionAfterKey } from "./sections";

beforeEach(() => {
  localStorage.clear();
  reloadPreferences();
});

describe("settings sub-navigation", () => {
  test.each([
    ["general", "ArrowRight", "reading"],
    ["about", "ArrowRight", "general"],
    ["general", "ArrowLeft", "about"],
    ["data", "Home", "general"],
    ["reading", "End", "about"],
    ["reading", "Enter", null],
  ] as const)("%s with %s goes to %s", (from, key, to) => {
    expect(sectionAfterKey(from, key)).toBe(to);
  });

  test("General is the default; a tab shows its section and keeps it in the address", async () => {
    const { router } = renderApp("/settings/ai-provider");
    expect(await screen.findByRole("heading", { name: "General", level: 2 })).toBeVisible();
    expect(screen.getByRole("tab", { name: "General" })).toHaveAttribute("aria-selected", "true");

    await userEvent.click(screen.getByRole("tab", { name: "About" }));
    expect(await screen.findByRole("heading", { name: "Worth knowing" })).toBeVisible();
    expect(router.state.location.search).toEqual({ section: "about" });
  });

  test("the arrow keys move between sections", async () => {
    renderApp("/settings/ai-provider?section=about");
    const about = await screen.findByRole("tab", { name: "About" });
    about.focus();
    await userEvent.keyboard("{ArrowRight}");
    const general = screen.getByRole("tab", { name: "General" });
    await waitFor(() => expect(general).toHaveAttribute("aria-selected", "true"));
    expect(general).toHaveFocus();
    expect(screen.getByRole("tab", { name: "About" })).toHaveAttribute("tabindex", "-1");
  });

  test("/settings forwards to the provider page", async () => {
    const { router } = renderApp("/settings");
    await waitForPath(router, "/settings/ai-provider");
  });
});

describe("General", () => {
  test("the theme choice is the rail's: both change together", async () => {
    renderApp("/settings/ai-provider");
    const themes = await screen.findByRole("radiogroup", { name: "Theme" });
    expect(within(themes).getByRole("radio", { name: "System" })).toBeChecked();

    await userEvent.click(within(themes).getByRole("radio", { name: "Dark" }));
    expect(getPreferences().theme).toBe("dark");
    expect(localStorage.getItem(STORAGE_KEYS.theme)).toBe("dark");
    expect(document.documentElement).toHaveClass("dark");
    // The rail's button names the current theme.
    expect(screen.getByRole("button", { name: "Dark" })).toBeVisible();

    await userEvent.click(screen.getByRole("button", { name: "Dark" }));
    expect(within(themes).getByRole("radio", { name: "System" })).toBeChecked();
  });

  test("choosing French switches every text, keeps the choice and announces it", async () => {
    renderApp("/settings/ai-provider");
    const languages = await screen.findByRole("radiogroup", { name: "Language" });
    await userEvent.click(within(languages).getByRole("radio", { name: "Français" }));

    expect(await screen.findByRole("heading", { name: "Général", level: 2 })).toBeVisible();
    expect(within(screen.getByRole("radiogroup", { name: "Langue" })).getByRole("radio", { name: "Français" })).toBeChecked();
    expect(localStorage.getItem(STORAGE_KEYS.language)).toBe("fr");
    expect(screen.getAllByText("Langue changée en français").length).toBeGreaterThan(0);
  });

  test("the masking switch is the shell's: amounts hidden when Lodra opens", async () => {
    renderApp("/settings/ai-provider");
    const masking = await screen.findByRole("switch", { name: "Hide amounts when Lodra opens" });
    expect(masking).toHaveAttribute("aria-checked", "false");

    await userEvent.click(masking);
    expect(masking).toHaveAttribute("aria-checked", "true");
    expect(localStorage.getItem(STORAGE_KEYS.valuesHidden)).toBe("true");
    expect(screen.getByRole("button", { name: "Show amounts" })).toBeVisible();
  });

  test("the window note says reminders stop when the window closes", async () => {
    renderApp("/settings/ai-provider");
    expect(await screen.findByText(/Closing the window quits Lodra completely/)).toBeVisible();
  });
});

describe("About", () => {
  test("shows the program's version with its stage and the five statements", async () => {
    renderApp("/settings/ai-provider?section=about", { "plugin:app|version": "0.3.20" });
    const version = await screen.findByRole("region", { name: "Version" });
    await waitFor(() => expect(version).toHaveTextContent("0.3.20"));
    expect(version).toHaveTextContent("Pre-alpha");
    expect(within(screen.getByRole("region", { name: "Worth knowing" })).getAllByRole("listitem")).toHaveLength(5);
    expect(screen.getByText(/Lodra adds no encryption of its own/)).toBeVisible();
  });
});

const NOT_CONFIGURED = { provider: null, configured: false, region: "us-east-1" };
const BEDROCK = { provider: "bedrock", configured: true, region: "ca-central-1" };

/** Replies of a core whose configuration follows what was saved and cleared. */
function aiCore(initial: typeof NOT_CONFIGURED | typeof BEDROCK) {
  let config: Record<string, unknown> = initial;
  return {
    get_ai_config: () => config,
    save_aws_credentials: ({ region }: Record<string, unknown>) => {
      config = { provider: "bedrock", configured: true, region };
      return null;
    },
    save_openai_credentials: () => {
      config = { provider: "openai", configured: true, region: "us-east-1" };
      return null;
    },
    clear_ai_credentials: () => {
      config = { ...config, configured: false };
      return null;
    },
    test_ai_connection: () => ({ status: "ok", provider: String(config.provider) }),
  };
}

describe("Reading statements", () => {
  test("Save waits for every field of the chosen provider; a saved key reads the configuration again", async () => {
    const { bridge } = renderApp("/settings/ai-provider?section=reading", aiCore(NOT_CONFIGURED));
    const save = await screen.findByRole("button", { name: "Save" });
    expect(screen.getByRole("radio", { name: /Amazon Bedrock/ })).toBeChecked();
    expect(screen.getByLabelText("Region")).toHaveValue("us-east-1");

    await userEvent.type(screen.getByLabelText("Access Key ID"), "AKIAEXAMPLE");
    expect(save).toBeDisabled();
    await userEvent.type(screen.getByLabelText("Secret Access Key"), "secret");
    expect(screen.getByLabelText("Secret Access Key")).toHaveAttribute("type", "password");
    await userEvent.clear(screen.getByLabelText("Region"));
    expect(screen.getByText("Enter a region, for example ca-central-1.")).toBeVisible();
    expect(save).toBeDisabled();
    await userEvent.type(screen.getByLabelText("Region"), " ca-central-1 ");
    await userEvent.click(save);

    expect(await screen.findByText("Credentials saved and verified.")).toBeVisible();
    expect(bridge.callsOf("save_aws_credentials")).toEqual([{ access_key: "AKIAEXAMPLE", secret_key: "secret", region: "ca-central-1" }]);
    expect(screen.getByLabelText("Access Key ID")).toHaveValue("");
    await userEvent.tab();
    expect(screen.queryByText("Enter your access key ID.")).toBeNull();
    expect(await screen.findByText("Amazon Bedrock", { selector: "p" })).toBeVisible();
    expect(bridge.callsOf("get_ai_config").length).toBeGreaterThan(1);
  });

  test("OpenAI asks for its key alone, hidden", async () => {
    const { bridge } = renderApp("/settings/ai-provider?section=reading", aiCore(NOT_CONFIGURED));
    await userEvent.click(await screen.findByRole("radio", { name: /OpenAI/ }));
    expect(screen.queryByLabelText("Access Key ID")).toBeNull();
    const key = screen.getByLabelText("API Key");
    expect(key).toHaveAttribute("type", "password");
    await userEvent.type(key, "   ");
    expect(screen.getByRole("button", { name: "Save" })).toBeDisabled();
    await userEvent.type(key, "sk-test{Enter}");
    expect(await screen.findByText("Credentials saved and verified.")).toBeVisible();
    expect(bridge.callsOf("save_openai_credentials")).toEqual([{ api_key: "sk-test" }]);
  });

  test.each([
    ["refused keys", { type: "invalid_credentials", message: "AI credentials are invalid", setup_url: "/settings" }, "Credentials are invalid. Please check and try again.", false],
    ["another failure", { type: "ai_service", message: "Keyring locked", recoverable: false }, "Keyring locked", true],
  ])("a save refused for %s says so and keeps the fields", async (_what, error, message, showsDetails) => {
    const { bridge } = renderApp("/settings/ai-provider?section=reading", { ...aiCore(NOT_CONFIGURED), save_openai_credentials: null });
    bridge.fail("save_openai_credentials", error);
    await userEvent.click(await screen.findByRole("radio", { name: /OpenAI/ }));
    await userEvent.type(screen.getByLabelText("API Key"), "sk-bad{Enter}");
    const alert = await screen.findByRole("alert");
    expect(alert).toHaveTextContent(message);
    expect(alert.querySelector("pre") !== null).toBe(showsDetails);
    if (showsDetails) expect(alert.querySelector("pre")?.textContent).toContain('"type": "ai_service"');
    expect(screen.getByLabelText("API Key")).toHaveValue("sk-bad");
  });

  test("a configured service shows masked fields, its provider, and tests again", async () => {
    renderApp("/settings/ai-provider?section=reading", aiCore(BEDROCK));
    expect(await screen.findByLabelText("Access Key ID")).toHaveAttribute("placeholder", "••••••••••••");
    expect(screen.getByLabelText("Region")).toHaveValue("ca-central-1");
    expect(screen.getByText("Amazon Bedrock", { selector: "p" })).toBeVisible();

    await userEvent.click(screen.getByRole("button", { name: "Test again" }));
    expect(await screen.findByText("Connection successful (Amazon Bedrock).")).toBeVisible();
    expect(screen.getByText("Working")).toBeVisible();
  });

  test.each([
    ["unavailable", { type: "unavailable", message: "AI service unreachable" }, "AI service is unreachable. Check your network and credentials."],
    ["not_configured", { type: "not_configured", message: "AI provider not configured" }, "AI is not configured yet."],
    ["ai_service", { type: "ai_service", message: "Throttled", recoverable: true }, "Throttled"],
  ])("a failed test (%s) says why", async (_type, error, message) => {
    const { bridge } = renderApp("/settings/ai-provider?section=reading", aiCore(BEDROCK));
    bridge.fail("test_ai_connection", error);
    await userEvent.click(await screen.findByRole("button", { name: "Test again" }));
    expect(await screen.findByRole("alert")).toHaveTextContent(message);
  });

  test("removing the key asks first, then the section shows the unconfigured form", async () => {
    const { bridge } = renderApp("/settings/ai-provider?section=reading", aiCore(BEDROCK));
    await userEvent.click(await screen.findByRole("button", { name: "Remove the saved key" }));
    const dialog = await screen.findByRole("alertdialog");
    expect(dialog).toHaveTextContent("Reading statements stops working until you add one again.");
    await userEvent.click(within(dialog).getByRole("button", { name: "Remove the saved key" }));

    expect(await screen.findByText("Credentials cleared.")).toBeVisible();
    expect(bridge.callsOf("clear_ai_credentials")).toHaveLength(1);
    await waitFor(() => expect(screen.queryByRole("button", { name: "Test again" })).toBeNull());
    expect(screen.getByLabelText("Access Key ID")).toHaveAttribute("placeholder", "AKIA…");
  });

  test("every button waits while a save runs", async () => {
    let finish: (value: null) => void = () => {};
    renderApp("/settings/ai-provider?section=reading", {
      ...aiCore(BEDROCK),
      save_openai_credentials: () => new Promise((resolve) => (finish = resolve)),
    });
    await userEvent.click(await screen.findByRole("radio", { name: /OpenAI/ }));
    await userEvent.type(screen.getByLabelText("API Key"), "sk-slow{Enter}");
    expect(await screen.findByRole("button", { name: "Checking and saving…" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Test again" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Remove the saved key" })).toBeDisabled();
    finish(null);
    expect(await screen.findByText("Credentials saved and verified.")).toBeVisible();
  });

  test("a failed configuration read offers to try again", async () => {
    const { bridge } = renderApp("/settings/ai-provider?section=reading", { get_ai_config: null });
    bridge.fail("get_ai_config", { type: "database", message: "locked" });
    expect(await screen.findByRole("button", { name: "Try again" })).toBeVisible();
  });
});

const STARTERS = [
  { id: "canadian-starter", name: "Canadian Starter", description: "internal" },
  { id: "student", name: "Student budget", description: "For a first apartment" },
];

function dataScreen(replies: Record<string, unknown> = {}, language: "en" | "fr" = "en") {
  return renderApp("/settings/ai-provider?section=data", { list_system_templates: STARTERS, ...replies }, language);
}

describe("Your data", () => {
  test.each([
    ["a saved copy names its file", { path: "/home/ada/lodra-backup.db" }, "Backup saved to /home/ada/lodra-backup.db"],
    ["a cancelled dialog says nothing", null, null],
  ])("backup: %s", async (_what, reply, toastText) => {
    const { bridge } = dataScreen({ export_backup: reply });
    await userEvent.click(await screen.findByRole("button", { name: "Save a copy…" }));
    await waitFor(() => expect(bridge.callsOf("export_backup")).toHaveLength(1));
    if (toastText) expect(await screen.findByText(toastText)).toBeVisible();
    else expect(screen.queryByText(/Backup saved/)).toBeNull();
    expect(screen.queryByRole("alert")).toBeNull();
  });

  test.each([
    ["a file that is not a backup", "import_backup", "Choose a file…", { type: "file", message: "Invalid backup file" }, "That file is not a Lodra backup."],
    ["a failure without a message", "import_backup", "Choose a file…", { type: "database", message: "" }, "Failed to restore database"],
    ["a failed copy", "export_backup", "Save a copy…", { type: "file", message: "Disk full" }, "Disk full"],
    ["a failed template save", "export_budget_template", "Save as template", { type: "file", message: "" }, "Failed to save the template"],
    ["a failed template", "import_budget_template", "Open a template", { type: "validation", message: "" }, "Failed to open the template"],
  ])("%s shows in the banner, brought into view with the focus", async (_what, command, button, error, text) => {
    const scrolled = vi.spyOn(Element.prototype, "scrollIntoView");
    const { bridge } = dataScreen();
    bridge.fail(command, error);
    await userEvent.click(await screen.findByRole("button", { name: button }));
    const alert = await screen.findByRole("alert");
    expect(alert).toHaveTextContent(text);
    // The button may sit far below the banner: the banner comes to the person.
    await waitFor(() => expect(alert).toHaveFocus());
    expect(scrolled.mock.contexts).toContain(alert);
    scrolled.mockRestore();
  });

  test("the same failure twice is brought into view again", async () => {
    const { bridge } = dataScreen();
    bridge.fail("import_backup", { type: "file", message: "Invalid backup file" });
    const restore = await screen.findByRole("button", { name: "Choose a file…" });
    await userEvent.click(restore);
    await waitFor(() => expect(screen.getByRole("alert")).toHaveFocus());
    await waitFor(() => expect(restore).toBeEnabled());

    restore.focus();
    await userEvent.click(restore);
    await waitFor(() => expect(screen.getByRole("alert")).toHaveFocus());
    expect(screen.getAllByRole("alert")).toHaveLength(1);
  });

  test("a restore forgets every cached reply and the unfinished import; a cancelled one forgets nothing", async () => {
    localStorage.setItem(STORAGE_KEYS.importDraft, '{"version":1}');
    let restored = false;
    const { queryClient } = dataScreen({ import_backup: () => restored });
    queryClient.setQueryData(["get_budget_groups"], [{ id: 1, name: "Old" }]);

    await userEvent.click(await screen.findByRole("button", { name: "Choose a file…" }));
    await waitFor(() => expect(screen.getByRole("button", { name: "Choose a file…" })).toBeEnabled());
    expect(localStorage.getItem(STORAGE_KEYS.importDraft)).not.toBeNull();
    expect(queryClient.getQueryData(["get_budget_groups"])).toBeDefined();

    restored = true;
    await userEvent.click(screen.getByRole("button", { name: "Choose a file…" }));
    expect(await screen.findByText("Database restored")).toBeVisible();
    expect(localStorage.getItem(STORAGE_KEYS.importDraft)).toBeNull();
    expect(queryClient.getQueryData(["get_budget_groups"])).toBeUndefined();
  });

  test("the starter budgets: the Canadian one by its own title, others by their name", async () => {
    dataScreen();
    expect(await screen.findByText("Canadian starter budget")).toBeVisible();
    expect(screen.queryByText("Canadian Starter")).toBeNull();
    expect(screen.getByText("Student budget")).toBeVisible();
    expect(screen.getByText("For a first apartment")).toBeVisible();
    expect(screen.getAllByRole("button", { name: "Add to my budget" })).toHaveLength(2);
  });

  test.each([
    [{ groups_created: 4, categories_created: 12, skipped_groups: [] }, "Added 4 groups and 12 categories to your budget. Every target is editable from the Budget page."],
    [{ groups_created: 3, categories_created: 9, skipped_groups: ["Housing"] }, "Added 3 groups and 9 categories to your budget. Skipped groups you already have: Housing."],
    [{ groups_created: 0, categories_created: 0, skipped_groups: ["Housing", "Food"] }, "Nothing added — you already have every group in this starter budget: Housing, Food."],
    [{ groups_created: 1, categories_created: 1, skipped_groups: ["Housing"] }, "Added 1 group and 1 category to your budget. Skipped groups you already have: Housing."],
  ])("a starter budget applied says what it added (%o)", async (result, text) => {
    const { bridge } = dataScreen({ apply_system_template: result });
    await screen.findByText("Canadian starter budget");
    await userEvent.click(screen.getAllByRole("button", { name: "Add to my budget" })[0]);
    expect(await screen.findByText(text)).toBeVisible();
    expect(bridge.callsOf("apply_system_template")).toEqual([{ template_id: "canadian-starter" }]);
  });

  test("an opened template says what it added; a cancelled one says nothing", async () => {
    const { bridge } = dataScreen({ import_budget_template: { groups_created: 2, categories_created: 5, skipped_groups: ["Fun"] } });
    await userEvent.click(await screen.findByRole("button", { name: "Open a template" }));
    expect(await screen.findByText("Template applied — added 2 groups and 5 categories. Skipped groups you already have: Fun.")).toBeVisible();
    bridge.on("import_budget_template", null);
    bridge.on("export_budget_template", { path: "/tmp/mine.json" });
    await userEvent.click(screen.getByRole("button", { name: "Save as template" }));
    expect(await screen.findByText("Template saved to /tmp/mine.json")).toBeVisible();
  });

  test("every button of the section waits while one action runs", async () => {
    let finish: (value: null) => void = () => {};
    dataScreen({ export_backup: () => new Promise((resolve) => (finish = resolve)) });
    await userEvent.click(await screen.findByRole("button", { name: "Save a copy…" }));
    expect(await screen.findByRole("button", { name: "Saving…" })).toBeDisabled();
    for (const name of ["Choose a file…", "Save as template", "Open a template"]) expect(screen.getByRole("button", { name })).toBeDisabled();
    for (const button of screen.getAllByRole("button", { name: "Add to my budget" })) expect(button).toBeDisabled();
    finish(null);
    await waitFor(() => expect(screen.getByRole("button", { name: "Save a copy…" })).toBeEnabled());
  });
});

describe("delete everything", () => {
  async function confirmDelete(word: string, names = { zone: "Delete everything", open: "Delete all data", field: "Type DELETE to confirm" }) {
    const zone = await screen.findByRole("button", { name: new RegExp(names.zone) });
    expect(zone).toHaveAttribute("aria-expanded", "false");
    await userEvent.click(zone);
    await userEvent.click(screen.getByRole("button", { name: names.open }));
    const dialog = await screen.findByRole("dialog");
    await userEvent.type(within(dialog).getByLabelText(names.field), word);
    return dialog;
  }

  beforeEach(() => {
    localStorage.setItem(STORAGE_KEYS.importDraft, '{"version":1}');
    localStorage.setItem(STORAGE_KEYS.financeOnboardingDismissed, "true");
    localStorage.setItem(STORAGE_KEYS.theme, "dark");
  });

  test("only the exact word enables the button; then the data is erased, forgotten and the program restarts", async () => {
    const { bridge, queryClient } = dataScreen({ delete_all_data: null, "plugin:process|restart": null });
    queryClient.setQueryData(["get_budget_groups"], [{ id: 1, name: "Old" }]);
    const dialog = await confirmDelete("delete");
    const confirm = within(dialog).getByRole("button", { name: "Delete all data" });
    expect(confirm).toBeDisabled();
    await userEvent.clear(within(dialog).getByLabelText("Type DELETE to confirm"));
    await userEvent.type(within(dialog).getByLabelText("Type DELETE to confirm"), " DELETE ");
    await userEvent.click(confirm);

    await waitFor(() => expect(bridge.callsOf("plugin:process|restart")).toHaveLength(1));
    expect(bridge.callsOf("delete_all_data")).toHaveLength(1);
    expect(localStorage.getItem(STORAGE_KEYS.importDraft)).toBeNull();
    expect(localStorage.getItem(STORAGE_KEYS.financeOnboardingDismissed)).toBeNull();
    expect(localStorage.getItem(STORAGE_KEYS.theme)).toBe("dark");
    expect(queryClient.getQueryData(["get_budget_groups"])).toBeUndefined();
  });

  test("when the restart fails the panel asks for one", async () => {
    const { bridge } = dataScreen({ delete_all_data: null });
    bridge.fail("plugin:process|restart", "no restart here");
    const dialog = await confirmDelete("DELETE");
    await userEvent.click(within(dialog).getByRole("button", { name: "Delete all data" }));
    expect(await screen.findByText("Your data was deleted. Please close and reopen Lodra to finish.")).toBeVisible();
    expect(localStorage.getItem(STORAGE_KEYS.importDraft)).toBeNull();
  });

  test("a file error after the tables were emptied is shown as a deletion: old data forgotten, no restart", async () => {
    const { bridge, queryClient } = dataScreen({ delete_all_data: null, "plugin:process|restart": null });
    bridge.fail("delete_all_data", { type: "file", message: "Could not compact the database" });
    queryClient.setQueryData(["get_budget_groups"], [{ id: 1, name: "Old" }]);
    const dialog = await confirmDelete("DELETE");
    await userEvent.click(within(dialog).getByRole("button", { name: "Delete all data" }));

    const panel = await screen.findByText("Your data was deleted. Please close and reopen Lodra to finish.");
    expect(panel.parentElement).toHaveTextContent("Could not compact the database");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(bridge.callsOf("plugin:process|restart")).toHaveLength(0);
    expect(localStorage.getItem(STORAGE_KEYS.importDraft)).toBeNull();
    expect(queryClient.getQueryData(["get_budget_groups"])).toBeUndefined();
  });

  test("any other failure stays in the dialog and keeps everything", async () => {
    const { bridge, queryClient } = dataScreen({ delete_all_data: null });
    bridge.fail("delete_all_data", { type: "database", message: "database is locked" });
    queryClient.setQueryData(["get_budget_groups"], [{ id: 1, name: "Old" }]);
    const dialog = await confirmDelete("DELETE");
    await userEvent.click(within(dialog).getByRole("button", { name: "Delete all data" }));
    expect(await within(dialog).findByText("database is locked")).toBeVisible();
    expect(localStorage.getItem(STORAGE_KEYS.importDraft)).not.toBeNull();
    expect(queryClient.getQueryData(["get_budget_groups"])).toBeDefined();
  });

  test("in French the word is SUPPRIMER", async () => {
    const { bridge } = dataScreen({ delete_all_data: null, "plugin:process|restart": null }, "fr");
    const dialog = await confirmDelete("SUPPRIMER", { zone: "Tout supprimer", open: "Supprimer toutes les données", field: "Tapez SUPPRIMER pour confirmer" });
    await userEvent.click(within(dialog).getByRole("button", { name: "Supprimer toutes les données" }));
    await waitFor(() => expect(bridge.callsOf("delete_all_data")).toHaveLength(1));
  });
});
