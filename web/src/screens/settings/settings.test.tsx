import { waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, test } from "vitest";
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

  test("a section not built yet says so instead of a blank panel", async () => {
    renderApp("/settings/ai-provider?section=data");
    expect(await screen.findByText("Not available yet")).toBeVisible();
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
