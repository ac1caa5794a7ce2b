// The month a spending screen shows: the "period" search parameter, or the
// current month.
import { useSearch } from "@tanstack/react-router";
import { monthOfPeriod, type YearMonth } from "../../search";

export function useScreenMonth(): YearMonth {
  const period = useSearch({ strict: false, select: (search) => (search as { period?: string }).period });
  const { year, month } = monthOfPeriod(period);
  return { year, month };
}
