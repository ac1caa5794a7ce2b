import { act, fireEvent, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, test, vi } from "vitest";
import { profileQueries } from "../../queries/profiles";
import type { Dataset } from "../../records";
import { renderApp, screen, waitForPath } from "../../test/renderApp";
import { deleteRefusal } from "./ProfileCard";
import { profileNameProblem } from "./profileName";

const dataset = (id: string, label: string, extra: Partial<Dataset> = {}): Dataset => ({
  id,
  label,
  kind: "local",
  is_default: false,
  created_at: "2025-01-01T00:00:00Z",
  ...extra,
});

const DEFAULT = dataset("default", "Profile 1", { is_default: true });
const HOLIDAY = dataset("a1", "Holiday money");
const CLOUD = dataset("c1", "jane@example.org", { kind: "cloud-linked", cognito_sub: "sub-1" });

/** The picker as a first start shows it: the gate open, two local profiles, one cloud one. */
function renderPicker(path = "/picker", replies: Record<string, unknown> = {}) {
  return renderApp(path, {
    check_picker_gate: { needs_picker: true },
    list_datasets: [DEFAULT, HOLIDAY, CLOUD],
    get_active_dataset_id: "default",
    get_auth_session: { status: "LoggedOut", email: null, name: null },
    ...replies,
  });
}

async function openMenu(user: ReturnType<typeof userEvent.setup>, label: string) {
  await user.click(await screen.findByRole("button", { name: `Manage ${label}` }));
  return screen.findByRole("menu");
}

describe("profile names", () => {
  const emoji = "😀";
  test.each([
    ["Holiday money", null],
    ["  padded  ", null],
    ["", "datasets.nameRequired"],
    ["   ", "datasets.nameRequired"],
    [emoji.repeat(80), null],
    [emoji.repeat(81), "datasets.nameTooLong"],
    ["a".repeat(80), null],
    [` ${"a".repeat(80)} `, null],
    ["a".repeat(81), "datasets.nameTooLong"],
  ])("%j → %s", (name, problem) => expect(profileNameProblem(name)).toBe(problem));
});

describe("delete refusals", () => {
  test.each([
    [undefined, "datasets.deleteProfileUnknownHint"],
    ["a1", "datasets.deleteProfileActiveHint"],
    ["default", null],
    [null, null],
  ] as const)("open profile %s → %s", (activeId, refusal) => expect(deleteRefusal(HOLIDAY, activeId)).toBe(refusal));
});

describe("the picker", () => {
  test("its route's loader reads what the screen shows before the screen is on view", async () => {
    const session = { status: "LoggedOut", email: null, name: null };
    const { router, queryClient } = renderApp("/wealth/accounts", {
      list_datasets: [DEFAULT, HOLIDAY],
      get_active_dataset_id: "default",
      get_auth_session: session,
    });
    await screen.findByRole("heading", { name: "Accounts" });
    await router.preloadRoute({ to: "/picker" });
    await vi.waitFor(() => {
      expect(queryClient.getQueryData(profileQueries.datasets().queryKey)).toEqual([DEFAULT, HOLIDAY]);
      expect(queryClient.getQueryData(profileQueries.activeDatasetId().queryKey)).toBe("default");
      expect(queryClient.getQueryData(profileQueries.session().queryKey)).toEqual(session);
    });
    expect(screen.queryByRole("heading", { name: "Welcome to Lodra" })).not.toBeInTheDocument();
  });

  test("shows the welcome texts, and only local profiles with the Current badge", async () => {
    renderPicker("/picker?from=switch");
    expect(await screen.findByRole("heading", { name: "Welcome to Lodra" })).toBeInTheDocument();
    expect(screen.getByText("Budgeting, expenses and car upkeep in one place, on your own machine.")).toBeInTheDocument();
    const current = await screen.findByRole("button", { name: /^Profile 1/ });
    expect(within(current).getByText("Current")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Holiday money" })).toBeInTheDocument();
    expect(screen.queryByText("jane@example.org")).not.toBeInTheDocument();
    // No shell around the picker.
    expect(screen.queryByRole("navigation", { name: "Modules" })).not.toBeInTheDocument();
  });

  test("the local disclosure starts closed unless reached from Switch profile", async () => {
    renderPicker("/picker");
    const trigger = await screen.findByRole("button", { name: "Working locally" });
    expect(trigger).toHaveAttribute("aria-expanded", "false");
    expect(screen.queryByRole("button", { name: "Holiday money" })).not.toBeInTheDocument();
  });

  test("opening a profile selects it, passes the gate, clears the cache and goes to Today", async () => {
    const { bridge, router, queryClient } = renderPicker("/picker?from=switch", {
      select_dataset: null,
      mark_picker_passed: () => {
        bridge.on("check_picker_gate", { needs_picker: false });
        return null;
      },
    });
    queryClient.setQueryData(["get_accounts"], ["an account of the previous profile"]);
    await userEvent.click(await screen.findByRole("button", { name: "Holiday money" }));
    await waitForPath(router, "/");
    const order = bridge.calls.map((call) => call.command).filter((name) => name === "select_dataset" || name === "mark_picker_passed");
    expect(order).toEqual(["select_dataset", "mark_picker_passed"]);
    expect(bridge.callsOf("select_dataset")).toEqual([{ dataset_id: "a1" }]);
    expect(queryClient.getQueryData(["get_accounts"])).toBeUndefined();
  });

  test("a failed open shows its toast and stays", async () => {
    const { bridge, router } = renderPicker("/picker?from=switch");
    bridge.fail("select_dataset", { type: "auth", message: "belongs to another account", recoverable: true });
    await userEvent.click(await screen.findByRole("button", { name: "Holiday money" }));
    expect(await screen.findByText("That profile could not be opened. Please try again.")).toBeInTheDocument();
    expect(router.state.location.pathname).toBe("/picker");
    expect(bridge.callsOf("mark_picker_passed")).toEqual([]);
  });

  test("every control is disabled while an operation runs", async () => {
    let finish: (value: null) => void = () => {};
    renderPicker("/picker?from=switch", { select_dataset: () => new Promise((resolve) => (finish = resolve)) });
    await userEvent.click(await screen.findByRole("button", { name: "Holiday money" }));
    for (const name of ["Holiday money", "New local profile", "Manage Holiday money", "Log in with Lodra Cloud", "Or create an account", "Working locally"]) {
      expect(screen.getByRole("button", { name })).toBeDisabled();
    }
    await act(async () => finish(null));
  });

  test("New local profile creates one and reads the list again", async () => {
    const { bridge } = renderPicker("/picker?from=switch", {
      create_dataset: () => {
        bridge.on("list_datasets", [DEFAULT, HOLIDAY, dataset("n2", "Profile 2")]);
        return dataset("n2", "Profile 2");
      },
    });
    await userEvent.click(await screen.findByRole("button", { name: "New local profile" }));
    expect(await screen.findByRole("button", { name: "Profile 2" })).toBeInTheDocument();
    expect(bridge.callsOf("create_dataset")).toEqual([{}]);
  });

  test("a failed creation says so", async () => {
    const { bridge } = renderPicker("/picker?from=switch");
    bridge.fail("create_dataset", { type: "file", message: "disk full" });
    await userEvent.click(await screen.findByRole("button", { name: "New local profile" }));
    expect(await screen.findByText("That profile could not be created. Please try again.")).toBeInTheDocument();
  });

  test("a list that cannot be read says so", async () => {
    const { bridge } = renderPicker("/picker?from=switch");
    bridge.fail("list_datasets", { type: "file", message: "corrupt" });
    expect(await screen.findByText("Your profiles could not be read.")).toBeInTheDocument();
  });
});

describe("renaming", () => {
  async function openRename(label = "Holiday money", replies: Record<string, unknown> = {}) {
    const view = renderPicker("/picker?from=switch", { rename_dataset: (args: Record<string, unknown>) => ({ ...HOLIDAY, label: args.label }), ...replies });
    const user = userEvent.setup();
    const menu = await openMenu(user, label);
    await user.click(within(menu).getByRole("menuitem", { name: "Rename profile" }));
    const field = await screen.findByRole("textbox", { name: "Profile name" });
    return { ...view, user, field };
  }

  test("opens a slide-over with the name filled in", async () => {
    const { field } = await openRename();
    expect(field).toHaveValue("Holiday money");
    expect(document.getElementById("slide-over-root")).toContainElement(field);
    expect(screen.getByText("Only the name changes. This profile keeps its own data, exactly where it is.")).toBeInTheDocument();
  });

  test("Escape closes the panel and focus goes back to the card's menu button", async () => {
    const { user } = await openRename();
    await user.keyboard("{Escape}");
    await vi.waitFor(() => expect(screen.getByRole("button", { name: "Manage Holiday money" })).toHaveFocus());
  });

  test("80 emoji are accepted and sent as typed", async () => {
    const { bridge, field, user } = await openRename();
    const name = "😀".repeat(80);
    fireEvent.change(field, { target: { value: name } });
    await user.click(screen.getByRole("button", { name: "Save" }));
    await vi.waitFor(() => expect(bridge.callsOf("rename_dataset")).toEqual([{ dataset_id: "a1", label: name }]));
    await vi.waitFor(() => expect(screen.queryByRole("textbox", { name: "Profile name" })).not.toBeInTheDocument());
  });

  test.each([
    ["😀".repeat(81), "A profile name can be at most 80 characters."],
    ["   ", "Enter a name for this profile."],
  ])("%j is refused before anything is sent", async (name, message) => {
    const { bridge, field, user } = await openRename();
    fireEvent.change(field, { target: { value: name } });
    await user.click(screen.getByRole("button", { name: "Save" }));
    expect(await screen.findByText(message)).toBeInTheDocument();
    expect(bridge.callsOf("rename_dataset")).toEqual([]);
  });

  test("a failed rename says so and keeps the panel", async () => {
    const { bridge, field, user } = await openRename();
    bridge.fail("rename_dataset", { type: "validation", message: "x", field: "label" });
    fireEvent.change(field, { target: { value: "Trip" } });
    await user.click(screen.getByRole("button", { name: "Save" }));
    expect(await screen.findByText("That profile could not be renamed. Please try again.")).toBeInTheDocument();
    expect(screen.getByRole("textbox", { name: "Profile name" })).toBeInTheDocument();
  });
});

describe("deleting", () => {
  test("the default profile offers no delete entry", async () => {
    renderPicker("/picker?from=switch");
    const menu = await openMenu(userEvent.setup(), "Profile 1");
    expect(within(menu).queryByRole("menuitem", { name: /Delete profile/ })).not.toBeInTheDocument();
  });

  test("the open profile's delete entry is disabled with its hint", async () => {
    renderPicker("/picker?from=switch", { get_active_dataset_id: "a1" });
    await screen.findByText("Current");
    const menu = await openMenu(userEvent.setup(), "Holiday money");
    const item = within(menu).getByRole("menuitem", { name: /Delete profile/ });
    expect(item).toHaveAttribute("aria-disabled", "true");
    expect(item).toHaveTextContent("You cannot delete the profile you are using.");
  });

  test("while the open profile is unknown delete waits", async () => {
    const { bridge } = renderPicker("/picker?from=switch");
    bridge.on("get_active_dataset_id", () => new Promise(() => {}));
    const menu = await openMenu(userEvent.setup(), "Holiday money");
    expect(within(menu).getByRole("menuitem", { name: /Delete profile/ })).toHaveTextContent(
      "Checking which profile is open. Try again in a moment.",
    );
  });

  async function openDelete(replies: Record<string, unknown> = {}, language: "en" | "fr" = "en") {
    const view = renderApp(
      "/picker?from=switch",
      {
        check_picker_gate: { needs_picker: true },
        list_datasets: [DEFAULT, HOLIDAY],
        get_active_dataset_id: "default",
        delete_dataset: null,
        ...replies,
      },
      language,
    );
    const user = userEvent.setup();
    await screen.findByText(language === "fr" ? "Actuel" : "Current");
    const label = language === "fr" ? "Gérer Holiday money" : "Manage Holiday money";
    await user.click(screen.getByRole("button", { name: label }));
    const menu = await screen.findByRole("menu");
    await user.click(within(menu).getByRole("menuitem", { name: language === "fr" ? "Supprimer le profil" : "Delete profile" }));
    const dialog = await screen.findByRole("dialog");
    return { ...view, user, dialog };
  }

  test.each([
    ["DELETE", true],
    ["  DELETE  ", true],
    ["delete", false],
    ["DELET", false],
  ])("typing %j enables deletion: %s", async (typed, enabled) => {
    const { dialog, user } = await openDelete();
    await user.type(within(dialog).getByRole("textbox", { name: "Type DELETE to confirm" }), typed);
    expect(within(dialog).getByRole("button", { name: "Delete profile" }).hasAttribute("disabled")).toBe(!enabled);
  });

  test("in French the word is SUPPRIMER", async () => {
    const { dialog, user } = await openDelete({}, "fr");
    await user.type(within(dialog).getByRole("textbox", { name: "Tapez SUPPRIMER pour confirmer" }), "SUPPRIMER");
    expect(within(dialog).getByRole("button", { name: "Supprimer le profil" })).toBeEnabled();
  });

  test("a confirmed delete removes the profile and says so", async () => {
    const { bridge, dialog, user } = await openDelete({
      delete_dataset: () => {
        bridge.on("list_datasets", [DEFAULT]);
        return null;
      },
    });
    expect(dialog).toHaveTextContent(
      "This permanently deletes Holiday money and everything in it — its accounts, transactions, budgets and AI credentials. This cannot be undone.",
    );
    await user.type(within(dialog).getByRole("textbox"), "DELETE");
    await user.click(within(dialog).getByRole("button", { name: "Delete profile" }));
    expect(await screen.findByText("Holiday money was deleted.")).toBeInTheDocument();
    expect(bridge.callsOf("delete_dataset")).toEqual([{ dataset_id: "a1" }]);
    await vi.waitFor(() => expect(screen.queryByRole("dialog")).not.toBeInTheDocument());
    await vi.waitFor(() => expect(screen.queryByRole("button", { name: "Holiday money" })).not.toBeInTheDocument());
  });

  test("a failed delete keeps the dialog open with its message", async () => {
    const { bridge, dialog, user } = await openDelete();
    bridge.fail("delete_dataset", { type: "validation", message: "Cannot delete the active dataset" });
    await user.type(within(dialog).getByRole("textbox"), "DELETE");
    await user.click(within(dialog).getByRole("button", { name: "Delete profile" }));
    expect(await within(dialog).findByText("That profile could not be deleted. Please try again.")).toBeInTheDocument();
    expect(screen.getByRole("dialog")).toBeInTheDocument();
  });
});

describe("the cloud block", () => {
  test("shows a disabled check while the session loads", async () => {
    renderPicker("/picker", { get_auth_session: () => new Promise(() => {}) });
    expect(await screen.findByRole("button", { name: "Checking Lodra Cloud…" })).toBeDisabled();
  });

  test.each([
    ["Log in with Lodra Cloud", "SignIn"],
    ["Or create an account", "SignUp"],
  ])("%s starts the sign-in with entry %s", async (name, entry) => {
    const { bridge } = renderPicker("/picker", { start_login: null });
    await userEvent.click(await screen.findByRole("button", { name }));
    await vi.waitFor(() => expect(bridge.callsOf("start_login")).toEqual([{ intent: { kind: "Login" }, entry }]));
    expect(screen.getByText("Your browser opens to finish signing in. Come back here when you're done.")).toBeInTheDocument();
  });

  test("an unavailable session offers the sign-in, and a failing start says so", async () => {
    const { bridge } = renderPicker("/picker");
    bridge.fail("get_auth_session", "Command get_auth_session not found").fail("start_login", { type: "auth", message: "x", recoverable: true });
    await userEvent.click(await screen.findByRole("button", { name: "Log in with Lodra Cloud" }));
    expect(await screen.findByText("Lodra Cloud could not be reached. Please try again.")).toBeInTheDocument();
  });

  test.each([
    [{ type: "auth", message: "expired", recoverable: true }, "Your session expired. Sign in again to reconnect."],
    [{ type: "database", message: "x" }, "Lodra Cloud could not be reached. Please try again."],
  ])("Continue as fails with %o", async (error, message) => {
    const { bridge } = renderPicker("/picker", { get_auth_session: { status: "LoggedIn", email: "jane@example.org", name: "Jane" } });
    bridge.fail("continue_cloud_session", error);
    await userEvent.click(await screen.findByRole("button", { name: "Continue as jane@example.org" }));
    expect(await screen.findByText(message)).toBeInTheDocument();
  });

  test("Continue as opens the cloud profile and goes to Today", async () => {
    const { bridge, router } = renderPicker("/picker", {
      get_auth_session: { status: "LoggedIn", email: "jane@example.org", name: "Jane" },
      continue_cloud_session: () => {
        bridge.on("check_picker_gate", { needs_picker: false });
        return null;
      },
    });
    await userEvent.click(await screen.findByRole("button", { name: "Continue as jane@example.org" }));
    await waitForPath(router, "/");
  });
});

describe("keyboard", () => {
  test("the quick chat shortcut does nothing on the picker", async () => {
    renderPicker("/picker");
    await screen.findByRole("heading", { name: "Welcome to Lodra" });
    await userEvent.keyboard("{Control>}k{/Control}");
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
  });
});
