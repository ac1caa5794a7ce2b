// The frame every path but "/picker" shares (rail, top bar, sections) as a
// pathless layout route, with the screens that belong to no section: Today
// (gated on set-up), set-up itself, the account profile and the import.
import type { QueryClient } from "@tanstack/react-query";
import { createRoute, redirect } from "@tanstack/react-router";
import { budgetQueries } from "../queries/budget";
import { onboardingQueries } from "../queries/onboarding";
import { profileQueries } from "../queries/profiles";
import { userProfileQueries } from "../queries/userProfile";
import { OnboardingScreen } from "../screens/onboarding/OnboardingScreen";
import { ProfileScreen } from "../screens/profile/ProfileScreen";
import { periodDeps } from "../screens/selectedMonth";
import { prefetchToday } from "../screens/today/prefetchToday";
import { TodayScreen } from "../screens/today/TodayScreen";
import { monthOfPeriod } from "../search";
import { AppShell } from "../shell/AppShell";
import { RouteError } from "../shell/RouteError";
import { pendingScreen } from "./build";
import { rootRoute } from "./root";

/** Whether "/" should lead to set-up; a failing check lets Today through. */
async function needsOnboarding(queryClient: QueryClient): Promise<boolean> {
  try {
    // fetchQuery, not ensureQueryData: a write that made the cached status stale (a template
    // applied, set-up finished) must be read again before the gate decides.
    return (await queryClient.fetchQuery(onboardingQueries.status())).needs_onboarding === true;
  } catch (error) {
    console.warn("Set-up check failed; letting the navigation through:", error);
    return false;
  }
}

export const shellRoute = createRoute({ getParentRoute: () => rootRoute, id: "shell", component: AppShell });

const todayRoute = createRoute({
  getParentRoute: () => shellRoute,
  path: "/",
  beforeLoad: async ({ context }) => {
    if (await needsOnboarding(context.queryClient)) throw redirect({ to: "/onboarding" });
  },
  loaderDeps: periodDeps,
  loader: ({ context, deps }) => prefetchToday(context.queryClient, monthOfPeriod(deps.period)),
  component: TodayScreen,
  errorComponent: RouteError,
});

const onboardingRoute = createRoute({
  getParentRoute: () => shellRoute,
  path: "/onboarding",
  loader: ({ context }) => {
    void context.queryClient.prefetchQuery(budgetQueries.systemTemplates());
    void context.queryClient.prefetchQuery(budgetQueries.groups());
  },
  component: OnboardingScreen,
  errorComponent: RouteError,
});

const profileRoute = createRoute({
  getParentRoute: () => shellRoute,
  path: "/profile",
  loader: ({ context }) => {
    void context.queryClient.prefetchQuery(profileQueries.session());
    void context.queryClient.prefetchQuery(userProfileQueries.countries());
  },
  component: ProfileScreen,
  errorComponent: RouteError,
});

export const frameScreens = [
  todayRoute,
  onboardingRoute,
  profileRoute,
  pendingScreen(shellRoute, "/import", "import.import"),
] as const;
