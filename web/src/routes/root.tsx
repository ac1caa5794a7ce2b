// The root route: the chosen month kept on every link, the picker gate before
// every navigation, and an unknown path landing on Today.
//
// While the core's picker flag is unset, every path but "/picker" leads to
// "/picker". A gate whose check fails lets the navigation through, so a broken
// check never locks anyone out.
import type { QueryClient } from "@tanstack/react-query";
import { createRootRouteWithContext, Navigate, Outlet, redirect, retainSearchParams } from "@tanstack/react-router";
import { invoke } from "../bridge";
import { validateRootSearch } from "../search";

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

export const rootRoute = createRootRouteWithContext<RouterContext>()({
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
