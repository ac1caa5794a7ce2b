// The financial-health plan behind "Where to put your money": the detail of
// the waterfall, the cushion and the savings capacity, the tax-free savings
// room when the profile has what it needs, and the cushion's target.
import { queryOptions } from "@tanstack/react-query";
import { invoke, type CommandReply } from "../bridge";
import { useCommandWrite } from "./refresh";
import type { WriteOptions } from "./write";

export const financialHealthQueries = {
  detail: () =>
    queryOptions({ queryKey: ["get_financial_health_detail"], queryFn: () => invoke("get_financial_health_detail") }),
  tfsaRoom: () =>
    queryOptions({ queryKey: ["get_tfsa_accumulated_limit"], queryFn: () => invoke("get_tfsa_accumulated_limit") }),
};

export const useSetEmergencyFundTarget = (
  options: WriteOptions<CommandReply<"set_emergency_fund_target">, number> = {},
) => useCommandWrite("set_emergency_fund_target", (months: number) => ({ months }), options);
