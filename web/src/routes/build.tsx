// A shape of route every section repeats: a section path that only forwards
// to its first tab. The path stays a literal type, so the router's list of
// paths (and every link and tab checked against it) knows each one.
import { createRoute, redirect, type AnyRoute } from "@tanstack/react-router";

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
