// The few shapes of route every section repeats: a screen whose subsystem is
// not built yet, and a section path that only forwards to its first tab. The
// path stays a literal type, so the router's list of paths (and every link and
// tab checked against it) knows each one.
import { createRoute, redirect, type AnyRoute } from "@tanstack/react-router";
import { NotAvailable } from "../shell/NotAvailable";
import { RouteError } from "../shell/RouteError";

/** A screen whose subsystem is not built yet, under its navigation name, inside the frame. */
export function pendingScreen<TParent extends AnyRoute, TPath extends string>(parent: TParent, path: TPath, titleKey: string) {
  return createRoute({
    getParentRoute: () => parent,
    path,
    component: () => <NotAvailable titleKey={titleKey} />,
    errorComponent: RouteError,
  });
}

/** A section's own path, which only forwards to its first tab (search parameters kept). */
export function forwardToFirstTab<TParent extends AnyRoute>(parent: TParent, to: string) {
  return createRoute({
    getParentRoute: () => parent,
    path: "/",
    beforeLoad: () => {
      throw redirect({ to, search: true, replace: true });
    },
  });
}
