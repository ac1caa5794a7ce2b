import { describe, expect, test, vi } from "vitest";
import type { AppPath } from "./router";
import { renderApp, screen, waitForPath } from "./test/renderApp";

describe("paths", () => {
  // Checked by the type check of the build: were the route tree's type lost,
  // every string would be a path and the expected error below would be missing.
  test("links and tabs can name only paths of the route tree", () => {
    const known: AppPath = "/spending/budget";
    // @ts-expect-error a path the route tree does not have
    const unknown: AppPath = "/spending/nowhere";
    expect([known, unknown]).toEqual(["/spending/budget", "/spending/nowhere"]);
  });
});

describe("gates", () => {
  test("while the picker flag is unset every path leads to the picker", async () => {
    const { router, bridge } = renderApp("/wealth/accounts", { check_picker_gate: { needs_picker: true }, list_datasets: [] });
    await waitForPath(router, "/picker");
    expect(await screen.findByRole("heading", { name: "Welcome to Lodra" })).toBeInTheDocument();
    // The picker itself is not gated again.
    expect(bridge.callsOf("check_picker_gate").length).toBe(1);
  });

  test("a failing picker check lets the navigation through", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const { router, bridge } = renderApp("/wealth/projects");
    bridge.fail("check_picker_gate", { message: "boom", type: "database" });
    await router.navigate({ to: "/wealth/accounts" });
    await waitForPath(router, "/wealth/accounts");
    expect(await screen.findByRole("heading", { name: "Accounts" })).toBeInTheDocument();
  });

  test('set-up is needed: "/" leads to "/onboarding"', async () => {
    const { router } = renderApp("/", { check_onboarding_status: { needs_onboarding: true, setup_incomplete: false } });
    await waitForPath(router, "/onboarding");
  });

  test("set-up is gated only on Today", async () => {
    const { router, bridge } = renderApp("/spending/budget", {
      check_onboarding_status: { needs_onboarding: true, setup_incomplete: false },
    });
    await waitForPath(router, "/spending/budget");
    expect(bridge.callsOf("check_onboarding_status")).toEqual([]);
  });

  test("a failing set-up check lets Today through", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const { router, bridge } = renderApp("/", {});
    bridge.fail("check_onboarding_status", "Command check_onboarding_status not found");
    await waitForPath(router, "/");
    expect(await screen.findByRole("heading", { name: "Today" })).toBeInTheDocument();
  });
});

describe("redirects", () => {
  test.each([
    ["/spending", "/spending/budget"],
    ["/spending/", "/spending/budget"],
    ["/wealth", "/wealth/accounts"],
    ["/wealth/", "/wealth/accounts"],
    ["/insights", "/insights/trends"],
    ["/settings", "/settings/ai-provider?section=general"],
    ["/settings/", "/settings/ai-provider?section=general"],
    ["/settings/ai-provider?section=bogus", "/settings/ai-provider?section=general"],
    ["/maintenance", "/car"],
    ["/chat", "/ai/budget-helper"],
    ["/chat?conversation=12", "/ai/budget-helper?conversation=12"],
    ["/chat?conversation=0", "/ai/budget-helper"],
    ["/chat?conversation=abc", "/ai/budget-helper"],
    ["/no/such/screen", "/"],
    ["/spending?period=2024-05", "/spending/budget?period=2024-05"],
  ])("%s → %s", async (from, to) => {
    const { router } = renderApp(from);
    const [pathname] = to.split("?");
    await waitForPath(router, pathname);
    expect(router.state.location.href).toBe(to);
  });

  test("a period with month 13 is dropped and the current month shown", async () => {
    const { router } = renderApp("/spending/budget?period=2024-13");
    await waitForPath(router, "/spending/budget");
    expect(router.state.matches.at(-1)?.search).toEqual({});
    const now = new Date();
    const monthName = new Intl.DateTimeFormat("en", { month: "long", year: "numeric" }).format(now);
    expect(await screen.findByText(monthName)).toBeInTheDocument();
  });

  test("the chosen month stays on links", async () => {
    const { router } = renderApp("/spending/budget?period=2024-05");
    const wealth = await screen.findByRole("link", { name: "Wealth" });
    expect(wealth.getAttribute("href")).toBe("/wealth/accounts?period=2024-05");
    await waitForPath(router, "/spending/budget");
  });
});

describe("assistants", () => {
  test("an unknown agent says so and offers the way back", async () => {
    renderApp("/ai/nobody");
    expect(await screen.findByRole("heading", { name: "That assistant doesn't exist." })).toBeInTheDocument();
    expect(screen.getByRole("link", { name: "Back to assistants" })).toHaveAttribute("href", "/ai");
  });
});
