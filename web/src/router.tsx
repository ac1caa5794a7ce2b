// The route tree, its gates and its redirects.
//
// Gates run before every navigation: while the core's picker flag is unset,
// every path but "/picker" leads to "/picker"; while set-up is needed, "/"
// leads to "/onboarding". A gate whose check fails lets the navigation
// through, so a broken check never locks anyone out.
//
// Every path but "/picker" sits inside the shell (rail, top bar, sections),
// which is a pathless layout route. Screens that are not built yet show a
// "not available yet" state inside that frame.
import type { QueryClient } from "@tanstack/react-query";
import {
  createMemoryHistory,
  createRootRouteWithContext,
  createRoute,
  createRouter,
  Navigate,
  Outlet,
  redirect,
  retainSearchParams,
  type AnyRoute,
  type RouterHistory,
} from "@tanstack/react-router";
import { DEFAULT_AGENT_ID } from "./agents";
import { invoke } from "./bridge";
import { onboardingQueries } from "./queries/profiles";
import { PickerScreen } from "./screens/picker/PickerScreen";
import {
  validateConversationSearch,
  validateGarageSearch,
  validatePickerSearch,
  validateRootSearch,
  validateSettingsSearch,
} from "./search";
import { AppShell } from "./shell/AppShell";
import { AgentScreen, NotAvailable } from "./shell/NotAvailable";
import { RouteError } from "./shell/RouteError";

export interface RouterContext {
  queryClient: QueryClient;
}

async function needsPicker(): Promise<boolean> {
  try {
    return (await invoke("check_picker_gate")).needs_picker === true;
  } catch (error) {
    console.warn("Picker gate check failed; letting the navigation through:", error);
    return false;
  }
}

async function needsOnboarding(queryClient: QueryClient): Promise<boolean> {
  try {
    return (await queryClient.ensureQueryData(onboardingQueries.status())).needs_onboarding === true;
  } catch (error) {
    console.warn("Set-up check failed; letting the navigation through:", error);
    return false;
  }
}

const rootRoute = createRootRouteWithContext<RouterContext>()({
  validateSearch: validateRootSearch,
  // The chosen month stays on every link.
  search: { middlewares: [retainSearchParams(["period"])] },
  beforeLoad: async ({ location }) => {
    if (location.pathname !== "/picker" && (await needsPicker())) throw redirect({ to: "/picker" });
  },
  component: Outlet,
  // An unknown path is not an error screen: it lands on Today.
  notFoundComponent: () => <Navigate to="/" replace />,
});

const pickerRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: "/picker",
  validateSearch: validatePickerSearch,
  component: PickerScreen,
});

const shellRoute = createRoute({ getParentRoute: () => rootRoute, id: "shell", component: AppShell });

/** A screen whose subsystem is not built yet, under its navigation name. */
function pending(path: string, titleKey: string) {
  return createRoute({ getParentRoute: () => shellRoute, path, component: () => <NotAvailable titleKey={titleKey} /> });
}

/** A section path that only forwards to its first child. */
function forward(parent: AnyRoute, to: string) {
  return createRoute({
    getParentRoute: () => parent,
    path: "/",
    beforeLoad: () => {
      throw redirect({ to, search: true, replace: true });
    },
  });
}

const todayRoute = createRoute({
  getParentRoute: () => shellRoute,
  path: "/",
  beforeLoad: async ({ context }) => {
    if (await needsOnboarding(context.queryClient)) throw redirect({ to: "/onboarding" });
  },
  component: () => <NotAvailable titleKey="nav.today" />,
});

const spendingRoute = createRoute({ getParentRoute: () => shellRoute, path: "/spending" });
const wealthRoute = createRoute({ getParentRoute: () => shellRoute, path: "/wealth" });
const insightsRoute = createRoute({ getParentRoute: () => shellRoute, path: "/insights" });
const carRoute = createRoute({ getParentRoute: () => shellRoute, path: "/car" });
const aiRoute = createRoute({ getParentRoute: () => shellRoute, path: "/ai" });
const settingsRoute = createRoute({ getParentRoute: () => shellRoute, path: "/settings" });

function child(parent: AnyRoute, path: string, titleKey: string) {
  return createRoute({
    getParentRoute: () => parent,
    path,
    component: () => <NotAvailable titleKey={titleKey} />,
  });
}

const chatRoute = createRoute({
  getParentRoute: () => shellRoute,
  path: "/chat",
  validateSearch: validateConversationSearch,
  beforeLoad: ({ search }) => {
    throw redirect({
      to: "/ai/$agentId",
      params: { agentId: DEFAULT_AGENT_ID },
      search: search.conversation === undefined ? {} : { conversation: search.conversation },
      replace: true,
    });
  },
});

const maintenanceRoute = createRoute({
  getParentRoute: () => shellRoute,
  path: "/maintenance",
  beforeLoad: () => {
    throw redirect({ to: "/car", replace: true });
  },
});

const routeTree = rootRoute.addChildren([
  pickerRoute,
  shellRoute.addChildren([
    todayRoute,
    pending("/onboarding", "onboarding.welcome"),
    pending("/profile", "profile.title"),
    pending("/import", "import.import"),
    spendingRoute.addChildren([
      forward(spendingRoute, "/spending/budget"),
      child(spendingRoute, "budget", "nav.budget"),
      child(spendingRoute, "transactions", "nav.transactions"),
      child(spendingRoute, "income", "nav.income"),
      child(spendingRoute, "recurring", "nav.recurring"),
    ]),
    wealthRoute.addChildren([
      forward(wealthRoute, "/wealth/accounts"),
      child(wealthRoute, "accounts", "nav.accounts"),
      child(wealthRoute, "projects", "nav.projects"),
      child(wealthRoute, "assets", "nav.whatYouOwn"),
      child(wealthRoute, "net-worth", "nav.netWorth"),
      child(wealthRoute, "where-to-put-your-money", "nav.whereToPutYourMoney"),
    ]),
    insightsRoute.addChildren([
      forward(insightsRoute, "/insights/trends"),
      child(insightsRoute, "trends", "nav.trends"),
      child(insightsRoute, "year-summary", "nav.yearSummary"),
      child(insightsRoute, "projection", "nav.projection"),
      child(insightsRoute, "retirement", "nav.retirement"),
    ]),
    carRoute.addChildren([
      child(carRoute, "/", "nav.carDashboard"),
      createRoute({
        getParentRoute: () => carRoute,
        path: "garage",
        validateSearch: validateGarageSearch,
        component: () => <NotAvailable titleKey="nav.maintenanceGarage" />,
      }),
    ]),
    aiRoute.addChildren([
      child(aiRoute, "/", "nav.agents"),
      createRoute({
        getParentRoute: () => aiRoute,
        path: "$agentId",
        validateSearch: validateConversationSearch,
        component: AgentScreen,
      }),
    ]),
    chatRoute,
    maintenanceRoute,
    settingsRoute.addChildren([
      forward(settingsRoute, "/settings/ai-provider"),
      createRoute({
        getParentRoute: () => settingsRoute,
        path: "ai-provider",
        validateSearch: validateSettingsSearch,
        component: () => <NotAvailable titleKey="settings.title" />,
      }),
    ]),
  ]),
]);

export function createAppRouter(queryClient: QueryClient, history?: RouterHistory) {
  return createRouter({
    routeTree,
    context: { queryClient },
    history,
    // Search parameters are only what the routes' checks accept: anything
    // else (a month 13, a conversation "abc") is dropped, not carried along.
    search: { strict: true },
    defaultErrorComponent: RouteError,
    defaultPendingMs: 300,
    scrollRestoration: false,
  });
}

/** A router on an in-memory history, for tests. */
export function createTestRouter(queryClient: QueryClient, initialPath: string) {
  return createAppRouter(queryClient, createMemoryHistory({ initialEntries: [initialPath] }));
}

export type AppRouter = ReturnType<typeof createAppRouter>;

declare module "@tanstack/react-router" {
  interface Register {
    router: AppRouter;
  }
}
