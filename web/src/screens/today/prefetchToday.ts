// Every read Today shows, started together as the route loads, so the
// cards fill in one round of replies.
import type { QueryClient } from "@tanstack/react-query";
import { budgetQueries } from "../../queries/budget";
import { dashboardQueries } from "../../queries/dashboard";
import { expenseQueries } from "../../queries/expenses";
import { incomeQueries } from "../../queries/income";
import type { YearMonth } from "../../search";

export function todayReads(period: YearMonth) {
  return [
    budgetQueries.summary(period),
    incomeQueries.total(period),
    dashboardQueries.topCategories(period),
    dashboardQueries.breakdown(period),
    dashboardQueries.netWorth(),
    dashboardQueries.snapshots(),
    dashboardQueries.projects(),
    dashboardQueries.financialHealth(),
    dashboardQueries.yearlySummary(period.year),
    expenseQueries.latest(),
  ] as const;
}

export function prefetchToday(queryClient: QueryClient, period: YearMonth): void {
  for (const read of todayReads(period)) void queryClient.prefetchQuery(read as Parameters<QueryClient["prefetchQuery"]>[0]);
}
