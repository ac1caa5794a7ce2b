// The net-worth history and its change over a period ("6m", "1y", "all").
// The current total is Today's read (dashboardQueries.netWorth); balance and
// asset writes refresh all three through the refresh table.
import { queryOptions } from "@tanstack/react-query";
import { invoke } from "../bridge";

export const NET_WORTH_PERIODS = ["6m", "1y", "all"] as const;
export type NetWorthPeriod = (typeof NET_WORTH_PERIODS)[number];

export const netWorthQueries = {
  history: (period: NetWorthPeriod) =>
    queryOptions({ queryKey: ["get_net_worth_history", period], queryFn: () => invoke("get_net_worth_history", { period }) }),
  change: (period: NetWorthPeriod) =>
    queryOptions({ queryKey: ["get_net_worth_change", period], queryFn: () => invoke("get_net_worth_change", { period }) }),
};
