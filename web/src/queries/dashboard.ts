// Today's figures: the month's budget and cash flow, net worth and its recent
// snapshots, goals, financial health and the year to date. The writes of the
// other screens refresh these through the refresh table.
import { queryOptions } from "@tanstack/react-query";
import { invoke } from "../bridge";
import type { YearMonth } from "../search";

export const TOP_CATEGORY_LIMIT = 5;
export const SNAPSHOT_LIMIT = 12;

export const dashboardQueries = {
  topCategories: ({ year, month }: YearMonth) =>
    queryOptions({
      queryKey: ["get_top_budget_categories", year, month, TOP_CATEGORY_LIMIT],
      queryFn: () => invoke("get_top_budget_categories", { year, month, limit: TOP_CATEGORY_LIMIT }),
    }),
  breakdown: ({ year, month }: YearMonth) =>
    queryOptions({
      queryKey: ["get_spending_breakdown", year, month],
      queryFn: () => invoke("get_spending_breakdown", { year, month }),
    }),
  netWorth: () => queryOptions({ queryKey: ["get_current_net_worth"], queryFn: () => invoke("get_current_net_worth") }),
  snapshots: () =>
    queryOptions({
      queryKey: ["get_recent_net_worth_snapshots", SNAPSHOT_LIMIT],
      queryFn: () => invoke("get_recent_net_worth_snapshots", { limit: SNAPSHOT_LIMIT }),
    }),
  projects: () =>
    queryOptions({ queryKey: ["get_savings_projects_summary"], queryFn: () => invoke("get_savings_projects_summary") }),
  financialHealth: () =>
    queryOptions({ queryKey: ["get_financial_health_summary"], queryFn: () => invoke("get_financial_health_summary") }),
  yearlySummary: (year: number) =>
    queryOptions({ queryKey: ["get_yearly_summary", year], queryFn: () => invoke("get_yearly_summary", { year }) }),
};
