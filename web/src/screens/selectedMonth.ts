// The month the shell's navigator has chosen ("period"; the current month
// without it), for screens and for route loaders.
import { useSearch } from "@tanstack/react-router";
import { useMemo } from "react";
import { monthOfPeriod, type YearMonth } from "../search";

export function useSelectedMonth(): YearMonth {
  const period = useSearch({ strict: false, select: (search) => (search as { period?: string }).period });
  return useMemo(() => monthOfPeriod(period), [period]);
}

/** A route's loader dependencies: the chosen month's "period" text. */
export const periodDeps = ({ search }: { search: Record<string, unknown> }) => ({
  period: typeof search.period === "string" ? search.period : undefined,
});
