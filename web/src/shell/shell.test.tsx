import { act, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { toast } from "sonner";
import { describe, expect, test, vi } from "vitest";
import { readStored } from "../storage";
import { renderApp, screen, waitForPath } from "../test/renderApp";
import { progressPercent } from "./UpdateDialog";

describe("module rail", () => {
  test.each([
    ["/car/garage", "Car"],
    ["/wealth/accounts", "Finance"],
    ["/ai/budget-helper", "AI"],
    ["/settings/ai-provider", "Settings"],
  ])("marks the module of %s: %s", async (path, module) => {
    renderApp(path);
    const rail = await screen.findByRole("navigation", { name: "Modules" });
    const current = within(rail)
      .getAllByRole("link")
      .filter((link) => link.getAttribute("aria-current") === "page");
    expect(current.map((link) => link.textContent)).toEqual([module]);
  });

  test("the theme cycles light, dark, system and the root element follows", async () => {
    const user = userEvent.setup();
    renderApp("/wealth/accounts");
    await user.click(await screen.findByRole("button", { name: "System" }));
    expect(readStored("theme")).toBe("light");
    expect(document.documentElement).not.toHaveClass("dark");
    await user.click(screen.getByRole("button", { name: "Light" }));
    expect(readStored("theme")).toBe("dark");
    expect(document.documentElement).toHaveClass("dark");
    await user.click(screen.getByRole("button", { name: "Dark" }));
    expect(readStored("theme")).toBe("system");
    expect(screen.getByRole("button", { name: "System" })).toBeInTheDocument();
  });

  test("switching to French changes every text at once and is announced", async () => {
    const user = userEvent.setup();
    renderApp("/wealth/projects");
    await user.click(await screen.findByRole("button", { name: "Français" }));
    expect(await screen.findByRole("link", { name: "Patrimoine" })).toBeInTheDocument();
    expect(screen.getByRole("heading", { name: "Projets" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "English" })).toBeInTheDocument();
    expect(screen.getByText("Langue changée en français")).toBeInTheDocument();
    expect(document.documentElement.lang).toBe("fr");
    expect(readStored("lodra:language")).toBe("fr");
  });

  test("amounts can be hidden and shown again", async () => {
    const user = userEvent.setup();
    renderApp("/");
    await user.click(await screen.findByRole("button", { name: "Hide amounts" }));
    expect(readStored("values-hidden")).toBe("true");
    await user.click(screen.getByRole("button", { name: "Show amounts" }));
    expect(readStored("values-hidden")).toBe("false");
  });

  test("the wordmark collapses the rail, which then opens while focus is inside", async () => {
    const user = userEvent.setup();
    renderApp("/");
    const rail = await screen.findByRole("navigation", { name: "Modules" });
    await user.click(within(rail).getByRole("button", { name: "Collapse sidebar" }));
    expect(readStored("rail-collapsed")).toBe("true");
    // Focus is still on the wordmark, so the narrow rail shows itself expanded.
    expect(rail).toHaveAttribute("data-expanded", "true");
    await user.click(document.body);
    act(() => (document.activeElement as HTMLElement | null)?.blur());
    expect(rail).toHaveAttribute("data-expanded", "false");
  });

  test("Up and Down move between the rail's controls", async () => {
    const user = userEvent.setup();
    renderApp("/");
    const rail = await screen.findByRole("navigation", { name: "Modules" });
    within(rail).getByRole("link", { name: "Finance" }).focus();
    await user.keyboard("{ArrowDown}");
    expect(within(rail).getByRole("link", { name: "Car" })).toHaveFocus();
    await user.keyboard("{ArrowUp}{ArrowUp}");
    expect(within(rail).getByRole("button", { name: "Collapse sidebar" })).toHaveFocus();
  });

  test("shows the version and opens the support link in the browser", async () => {
    const user = userEvent.setup();
    const { bridge } = renderApp("/", { "plugin:opener|open_url": null });
    expect(await screen.findByText("v0.3.20")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Buy me a coffee" }));
    expect(bridge.callsOf("plugin:opener|open_url")).toEqual([{ url: "https://lodra.app/support" }]);
  });
});

describe("section navigation", () => {
  test("finance shows the active section's tabs and the month navigator", async () => {
    renderApp("/insights/projection?period=2024-01");
    const tabs = await screen.findByRole("navigation", { name: "Insights" });
    expect(within(tabs).getByRole("link", { name: "Projection" })).toHaveAttribute("aria-current", "page");
    expect(within(tabs).getAllByRole("link").map((link) => link.textContent)).toEqual([
      "Spending trends",
      "Year summary",
      "Projection",
      "Retirement",
    ]);
    expect(screen.getByRole("group", { name: "Month navigation" })).toHaveTextContent("January 2024");
  });

  test("arrow keys and the buttons step months through the period parameter", async () => {
    const user = userEvent.setup();
    const { router } = renderApp("/spending/budget?period=2024-01");
    const navigator = await screen.findByRole("group", { name: "Month navigation" });
    await user.click(within(navigator).getByRole("button", { name: "Go to December 2023" }));
    await vi.waitFor(() => expect(router.state.location.search).toEqual({ period: "2023-12" }));
    within(navigator).getByRole("button", { name: "Go to January 2024" }).focus();
    await user.keyboard("{ArrowRight}");
    await vi.waitFor(() => expect(router.state.location.search).toEqual({ period: "2024-01" }));
  });

  test.each([
    {
      what: "Wealth shows its sections and tabs but no month navigator",
      path: "/wealth/assets",
      heading: "Assets",
      navigations: ["Modules", "Finance sections", "Wealth"],
      monthNavigator: false,
    },
    {
      what: "Settings shows no sections, no tabs and no month navigator",
      path: "/settings/ai-provider",
      heading: "Settings",
      navigations: ["Modules"],
      monthNavigator: false,
    },
    {
      what: "Spending shows its sections, tabs and the month navigator",
      path: "/spending/budget",
      heading: "Budget",
      navigations: ["Modules", "Finance sections", "Spending"],
      monthNavigator: true,
    },
  ])("$what", async ({ path, heading, navigations, monthNavigator }) => {
    renderApp(path);
    await screen.findByRole("heading", { name: heading });
    expect(screen.getAllByRole("navigation").map((nav) => nav.getAttribute("aria-label"))).toEqual(navigations);
    expect(screen.queryAllByRole("group", { name: "Month navigation" })).toHaveLength(monthNavigator ? 1 : 0);
  });

  test("another screen opens at the top; another month keeps the offset; back brings the old offset", async () => {
    const user = userEvent.setup();
    const { router } = renderApp("/spending/budget?period=2024-01");
    await screen.findByRole("heading", { name: "Budget" });
    const main = document.getElementById("main-content")!;
    main.scrollTop = 400;
    await user.click(within(screen.getByRole("navigation", { name: "Spending" })).getByRole("link", { name: "Transactions" }));
    await waitForPath(router, "/spending/transactions");
    expect(main.scrollTop).toBe(0);
    main.scrollTop = 250;
    await user.click(screen.getByRole("button", { name: "Go to December 2023" }));
    await vi.waitFor(() => expect(router.state.location.search).toEqual({ period: "2023-12" }));
    expect(main.scrollTop).toBe(250);
    await user.click(within(screen.getByRole("navigation", { name: "Finance sections" })).getByRole("link", { name: "Wealth" }));
    await waitForPath(router, "/wealth/accounts");
    expect(main.scrollTop).toBe(0);
    act(() => router.history.back());
    await waitForPath(router, "/spending/transactions");
    expect(main.scrollTop).toBe(250);
  });

  test("Car shows its two tabs", async () => {
    renderApp("/car");
    const tabs = await screen.findByRole("navigation", { name: "Car sections" });
    expect(within(tabs).getAllByRole("link").map((link) => link.textContent)).toEqual(["Dashboard", "Garage"]);
  });
});

describe("quick chat", () => {
  test("Ctrl+K opens it with the input focused; Escape closes it and focus returns", async () => {
    const user = userEvent.setup();
    renderApp("/wealth/accounts");
    const trigger = await screen.findByRole("button", { name: /Search anything or ask AI/ });
    trigger.focus();
    await user.keyboard("{Control>}k{/Control}");
    const dialog = await screen.findByRole("dialog", { name: "Chatting with Budget Helper" });
    expect(within(dialog).getByRole("textbox")).toHaveFocus();
    expect(within(dialog).getByText("How am I tracking this month?")).toBeInTheDocument();
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    await vi.waitFor(() => expect(trigger).toHaveFocus());
  });

  test("an unknown last-used agent is replaced by the budget helper", async () => {
    window.localStorage.setItem("lodra:last_used_agent_id", "ghost");
    const user = userEvent.setup();
    renderApp("/");
    await user.click(await screen.findByRole("button", { name: /Search anything or ask AI/ }));
    expect(await screen.findByRole("dialog", { name: "Chatting with Budget Helper" })).toBeInTheDocument();
    expect(readStored("lodra:last_used_agent_id")).toBe("budget-helper");
  });

  test("Open the full chat goes to the agent", async () => {
    const user = userEvent.setup();
    const { router } = renderApp("/");
    await user.click(await screen.findByRole("button", { name: /Search anything or ask AI/ }));
    await user.click(await screen.findByRole("button", { name: "Open the full chat" }));
    await waitForPath(router, "/ai/budget-helper");
  });
});

describe("profile control", () => {
  test("a disabled button while the active profile loads", async () => {
    renderApp("/", { get_active_profile: () => new Promise(() => {}) });
    expect(await screen.findByRole("button", { name: "Loading account…" })).toBeDisabled();
  });

  test("a local profile offers Switch profile, to the picker from the switch", async () => {
    const user = userEvent.setup();
    const { router } = renderApp("/", { list_datasets: [] });
    await user.click(await screen.findByRole("button", { name: "Switch profile" }));
    await waitForPath(router, "/picker");
    expect(router.state.location.search).toEqual({ from: "switch" });
  });

  test("a cloud-linked profile whose session expired warns once and offers sign-in", async () => {
    const user = userEvent.setup();
    const { bridge } = renderApp("/", {
      get_active_profile: { dataset_id: "c1", kind: "cloud-linked", label: "jane@example.org", is_signed_in: true },
      get_auth_session: { status: "SessionExpired", email: "jane@example.org", name: "Jane" },
      start_login: null,
    });
    expect(await screen.findByText("Your session expired. Sign in again to reconnect.")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Account menu" }));
    await user.click(await screen.findByRole("menuitem", { name: "Session expired — sign in again" }));
    expect(bridge.callsOf("start_login")).toEqual([{ intent: { kind: "Login" }, entry: "SignIn" }]);
    expect(bridge.callsOf("get_cloud_ai_premium")).toEqual([]);
  });

  test("a signed-in cloud profile shows the account, Premium and signs out to the picker", async () => {
    const user = userEvent.setup();
    const { bridge, router } = renderApp("/", {
      get_active_profile: { dataset_id: "c1", kind: "cloud-linked", label: "jane@example.org", is_signed_in: true },
      get_auth_session: { status: "LoggedIn", email: "jane@example.org", name: "Jane Doe" },
      get_cloud_ai_premium: true,
      get_user_avatar: null,
      list_datasets: [],
      sign_out: () => {
        bridge.on("check_picker_gate", { needs_picker: true });
        return null;
      },
    });
    await user.click(await screen.findByRole("button", { name: "Account menu, Premium" }));
    const menu = await screen.findByRole("menu");
    expect(menu).toHaveTextContent("Signed in as");
    expect(menu).toHaveTextContent("jane@example.org");
    expect(menu).toHaveTextContent("Jane Doe");
    expect(menu).toHaveTextContent("Premium");
    await user.click(within(menu).getByRole("menuitem", { name: "Sign out" }));
    await waitForPath(router, "/picker");
  });
});

describe("update dialog", () => {
  test("no update: no dialog and nothing in the console", async () => {
    const consoleError = vi.spyOn(console, "error").mockImplementation(() => {});
    const { bridge } = renderApp("/");
    await screen.findByRole("heading", { name: "Today" });
    await vi.waitFor(() => expect(bridge.callsOf("plugin:updater|check")).toHaveLength(1));
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    expect(consoleError).not.toHaveBeenCalled();
  });

  test("a failed check only reaches the console: no dialog, no toast", async () => {
    const consoleError = vi.spyOn(console, "error").mockImplementation(() => {});
    const { bridge } = renderApp("/");
    bridge.fail("plugin:updater|check", "Command check not found");
    await screen.findByRole("heading", { name: "Today" });
    await vi.waitFor(() =>
      expect(consoleError).toHaveBeenCalledWith("Update check failed:", expect.objectContaining({ message: "Command check not found" })),
    );
    expect(consoleError).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    // Toasts show in the order they are raised: once a marker raised now is on
    // screen, a toast of the failed check would be there too.
    act(() => void toast("marker"));
    await screen.findByText("marker");
    expect(Array.from(document.querySelectorAll("[data-sonner-toast]"), (item) => item.textContent)).toEqual(["marker"]);
  });

  test("an update is offered with its notes; markdown HTML is not rendered", async () => {
    renderApp("/", { "plugin:updater|check": { rid: 1, version: "1.4.0", body: "**Faster** start\n\n<img src=x onerror=alert(1)>" } });
    const dialog = await screen.findByRole("dialog", { name: "Update available — v1.4.0" });
    expect(within(dialog).getByText("Faster").tagName).toBe("STRONG");
    expect(dialog.querySelector("img")).toBeNull();
    expect(within(dialog).getByRole("button", { name: "Not now" })).toBeInTheDocument();
  });

  test("empty notes say a new version is available; Not now closes", async () => {
    const user = userEvent.setup();
    renderApp("/", { "plugin:updater|check": { rid: 1, version: "1.4.0", body: "" } });
    const dialog = await screen.findByRole("dialog");
    expect(dialog).toHaveTextContent("A new version is available.");
    await user.click(within(dialog).getByRole("button", { name: "Not now" }));
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
  });

  test("Update & restart downloads with progress, then restarts", async () => {
    const user = userEvent.setup();
    let finishDownload: () => void = () => {};
    const { bridge } = renderApp("/", {
      "plugin:updater|check": { rid: 3, version: "1.4.0", body: null },
      "plugin:updater|download_and_install": () => {
        bridge.sendOnChannels({ event: "Started", data: { contentLength: 200 } });
        bridge.sendOnChannels({ event: "Progress", data: { chunkLength: 50 } });
        return new Promise<null>((resolve) => (finishDownload = () => resolve(null)));
      },
      "plugin:process|restart": null,
    });
    await user.click(await screen.findByRole("button", { name: "Update & restart" }));
    expect(await screen.findByRole("dialog", { name: "Downloading update..." })).toBeInTheDocument();
    expect(screen.getByRole("progressbar")).toHaveAttribute("aria-valuenow", "25");
    await act(async () => finishDownload());
    await vi.waitFor(() => expect(bridge.callsOf("plugin:process|restart")).toEqual([{}]));
    expect(screen.getByRole("dialog", { name: "Restarting..." })).toBeInTheDocument();
  });

  test("a failed update closes the dialog with one toast", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const user = userEvent.setup();
    const { bridge } = renderApp("/", { "plugin:updater|check": { rid: 3, version: "1.4.0" } });
    bridge.fail("plugin:updater|download_and_install", "signature mismatch");
    await user.click(await screen.findByRole("button", { name: "Update & restart" }));
    expect(await screen.findByText("Update failed. Please try again later.")).toBeInTheDocument();
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
  });

  test.each([
    [null, 10, false, 0],
    [200, 50, false, 25],
    [200, 199, false, 99],
    [200, 120, true, 100],
  ])("progress of %s total with %i received (finished %s) is %i%", (total, received, finished, percent) => {
    expect(progressPercent(total, received, finished)).toBe(percent);
  });
});

describe("skip link", () => {
  test("moves focus to the main area", async () => {
    const user = userEvent.setup();
    renderApp("/");
    await user.click(await screen.findByRole("link", { name: "Skip to content" }));
    expect(document.getElementById("main-content")).toHaveFocus();
  });
});
