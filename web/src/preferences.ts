// The shell's own settings kept in local storage: theme, masked amounts and
// the narrow rail. One small store so that every component reading a setting
// re-renders when it changes, and the theme class on the root element always
// matches the stored choice and the system's light or dark setting.
import { useSyncExternalStore } from "react";
import { readStored, STORAGE_KEYS, writeStored } from "./storage";

export type ThemeChoice = "light" | "dark" | "system";

export interface Preferences {
  theme: ThemeChoice;
  valuesHidden: boolean;
  railCollapsed: boolean;
}

function readTheme(): ThemeChoice {
  const stored = readStored(STORAGE_KEYS.theme);
  return stored === "light" || stored === "dark" ? stored : "system";
}

function readPreferences(): Preferences {
  return {
    theme: readTheme(),
    valuesHidden: readStored(STORAGE_KEYS.valuesHidden) === "true",
    railCollapsed: readStored(STORAGE_KEYS.railCollapsed) === "true",
  };
}

let current = readPreferences();
const subscribers = new Set<() => void>();

function publish(next: Preferences): void {
  current = next;
  applyTheme();
  for (const notify of Array.from(subscribers)) notify();
}

export function getPreferences(): Preferences {
  return current;
}

/** Reads local storage again (tests, and a start-up after storage changed). */
export function reloadPreferences(): void {
  publish(readPreferences());
}

export function setTheme(theme: ThemeChoice): void {
  writeStored(STORAGE_KEYS.theme, theme);
  publish({ ...current, theme });
}

const THEME_CYCLE: Record<ThemeChoice, ThemeChoice> = { light: "dark", dark: "system", system: "light" };

/** Light → dark → system → light, as the rail's theme button cycles. */
export function nextTheme(theme: ThemeChoice): ThemeChoice {
  return THEME_CYCLE[theme];
}

export function setValuesHidden(valuesHidden: boolean): void {
  writeStored(STORAGE_KEYS.valuesHidden, String(valuesHidden));
  publish({ ...current, valuesHidden });
}

export function setRailCollapsed(railCollapsed: boolean): void {
  writeStored(STORAGE_KEYS.railCollapsed, String(railCollapsed));
  publish({ ...current, railCollapsed });
}

export function usePreferences(): Preferences {
  return useSyncExternalStore(
    (notify) => {
      subscribers.add(notify);
      return () => subscribers.delete(notify);
    },
    () => current,
  );
}

// --- Theme on the root element --------------------------------------------

function systemPrefersDark(): boolean {
  return typeof window.matchMedia === "function" && window.matchMedia("(prefers-color-scheme: dark)").matches;
}

export function resolvedTheme(theme: ThemeChoice): "light" | "dark" {
  if (theme === "system") return systemPrefersDark() ? "dark" : "light";
  return theme;
}

export function applyTheme(): void {
  const dark = resolvedTheme(current.theme) === "dark";
  document.documentElement.classList.toggle("dark", dark);
}

/** Follows the system's setting while the choice is "system"; returns the unsubscribe. */
export function followSystemTheme(): () => void {
  if (typeof window.matchMedia !== "function") return () => {};
  const query = window.matchMedia("(prefers-color-scheme: dark)");
  const onChange = () => applyTheme();
  query.addEventListener("change", onChange);
  return () => query.removeEventListener("change", onChange);
}
