// Reads about the program itself rather than a profile, through its plug-ins.
import { queryOptions } from "@tanstack/react-query";
import { plugins } from "../bridge";

export const appQueries = {
  /** The program's version text; it cannot change while the page runs. */
  version: () => queryOptions({ queryKey: ["plugin:app|version"], queryFn: plugins.appVersion, staleTime: Infinity }),
};
