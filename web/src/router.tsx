// The route tree, assembled from one file per section under routes/, and the
// router built on it.
//
// Gates run before every navigation: the picker gate on the root
// (routes/root.tsx), the set-up gate on Today (routes/shell.tsx). Every path
// but "/picker" sits inside the frame, a pathless layout route.
import type { QueryClient } from "@tanstack/react-query";
import { createMemoryHistory, createRouter, type RouterHistory } from "@tanstack/react-router";
import { aiSection } from "./routes/ai";
import { carSection } from "./routes/car";
import { financeSections } from "./routes/finance";
import { pickerRoute } from "./routes/picker";
import { rootRoute } from "./routes/root";
import { settingsSection } from "./routes/settings";
import { frameScreens, shellRoute } from "./routes/shell";
import { RouteError } from "./shell/RouteError";

export type { RouterContext } from "./routes/root";

// Each section file declares every route as a constant of its own before
// listing it: a `createRoute({ ... })` written inside an `addChildren` list
// makes the whole tree's type `any`, and every typed link and tab with it
// (router.test.tsx fails the type check then).
const routeTree = rootRoute.addChildren([
  pickerRoute,
  shellRoute.addChildren([...frameScreens, ...financeSections, ...carSection, ...aiSection, ...settingsSection]),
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

export type { AppPath } from "./appPath";

declare module "@tanstack/react-router" {
  interface Register {
    router: AppRouter;
  }
}
