// Settings: its path forwards to the AI provider page, which carries the
// chosen settings section in its search.
import { createRoute } from "@tanstack/react-router";
import { validateSettingsSearch } from "../search";
import { SettingsScreen } from "../screens/settings/SettingsScreen";
import { RouteError } from "../shell/RouteError";
import { forwardToFirstTab } from "./build";
import { shellRoute } from "./shell";

const settingsRoute = createRoute({ getParentRoute: () => shellRoute, path: "/settings" });

const aiProviderRoute = createRoute({
  getParentRoute: () => settingsRoute,
  path: "ai-provider",
  validateSearch: validateSettingsSearch,
  component: SettingsScreen,
  errorComponent: RouteError,
});

export const settingsSection = [
  settingsRoute.addChildren([
forwardToFirstTab(settingsRoute, "/settings/ai-provider"), aiProviderRoute]),
] as const;
