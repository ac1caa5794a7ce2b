/**
 * Every path of the route tree, as links and navigation tabs name them: the
 * router also lists each section's index with a trailing slash ("/spending/"),
 * which no link uses. Read off the registered router's type, so that the
 * shell can name paths without importing the route tree that contains it.
 */
import type { RegisteredRouter } from "@tanstack/react-router";

export type AppPath = Exclude<keyof RegisteredRouter["routesByPath"], `${string}/`> | "/";
