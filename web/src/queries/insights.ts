// Insights' reads: spending over a window of months with its comparison to
// the budget, the trends insight of the AI back end, and whether an AI back
// end can answer at all.
import { queryOptions, useQuery } from "@tanstack/react-query";
import { invoke } from "../bridge";
import type { CategoryCompareRow } from "../records";
import { profileQueries } from "./profiles";
import { useCommandWrite } from "./refresh";
import type { WriteOptions } from "./write";

/** The windows of the trends screen, in months. */
export const TREND_WINDOWS = [3, 6, 12] as const;
export type TrendWindow = (typeof TREND_WINDOWS)[number];

const FIFTEEN_MINUTES = 15 * 60 * 1000;

export interface TrendsInsightRequest {
  months: TrendWindow;
  windowLabel: string;
  locale: "fr" | "en";
  categories: readonly CategoryCompareRow[];
}

export const insightsQueries = {
  trends: (months: TrendWindow) =>
    queryOptions({ queryKey: ["get_spending_trends", months], queryFn: () => invoke("get_spending_trends", { months }) }),
  // One insight per window and language for fifteen minutes, whatever the
  // rows were: asking costs the user a model call. Never retried by itself.
  trendsInsight: ({ months, windowLabel, locale, categories }: TrendsInsightRequest) =>
    queryOptions({
      queryKey: ["generate_trends_insight", months, locale],
      queryFn: () =>
        invoke("generate_trends_insight", { months, window_label: windowLabel, locale, categories: [...categories] }),
      staleTime: FIFTEEN_MINUTES,
      gcTime: FIFTEEN_MINUTES,
      retry: false,
    }),
  projectionInput: () =>
    queryOptions({ queryKey: ["get_projection_input"], queryFn: () => invoke("get_projection_input") }),
  retirementInput: () =>
    queryOptions({ queryKey: ["get_retirement_input"], queryFn: () => invoke("get_retirement_input") }),
  governmentPension: () =>
    queryOptions({ queryKey: ["get_retirement_pension_cents"], queryFn: () => invoke("get_retirement_pension_cents") }),
  employerPension: () =>
    queryOptions({
      queryKey: ["get_retirement_employer_pension_cents"],
      queryFn: () => invoke("get_retirement_employer_pension_cents"),
    }),
  employerPensionStartAge: () =>
    queryOptions({
      queryKey: ["get_retirement_employer_pension_start_age"],
      queryFn: () => invoke("get_retirement_employer_pension_start_age"),
    }),
  pensionTaxRate: () =>
    queryOptions({
      queryKey: ["get_retirement_pension_tax_rate_percent"],
      queryFn: () => invoke("get_retirement_pension_tax_rate_percent"),
    }),
  ageOverride: () =>
    queryOptions({ queryKey: ["get_retirement_age_override"], queryFn: () => invoke("get_retirement_age_override") }),
  aiConfig: () => queryOptions({ queryKey: ["get_ai_config"], queryFn: () => invoke("get_ai_config") }),
};

export type AiAvailability = "loading" | "available" | "unavailable";

/**
 * An AI back end answers when a provider is configured here or the signed-in
 * account has the hosted premium.
 */
export function useAiAvailability(): AiAvailability {
  const config = useQuery(insightsQueries.aiConfig());
  const session = useQuery(profileQueries.session());
  const signedIn = session.data?.status === "LoggedIn";
  const premium = useQuery({ ...profileQueries.premium(), enabled: signedIn });
  if (config.data?.configured === true || premium.data === true) return "available";
  if (config.isPending || session.isPending || (signedIn && premium.isPending)) return "loading";
  return "unavailable";
}

export const useSetGovernmentPension = (options: WriteOptions<null, number> = {}) =>
  useCommandWrite("set_retirement_pension_cents", (cents: number) => ({ cents }), options);
export const useSetEmployerPension = (options: WriteOptions<null, number> = {}) =>
  useCommandWrite("set_retirement_employer_pension_cents", (cents: number) => ({ cents }), options);
export const useSetEmployerPensionStartAge = (options: WriteOptions<null, number> = {}) =>
  useCommandWrite("set_retirement_employer_pension_start_age", (years: number) => ({ years }), options);
export const useSetPensionTaxRate = (options: WriteOptions<null, number> = {}) =>
  useCommandWrite("set_retirement_pension_tax_rate_percent", (percent: number) => ({ percent }), options);
export const useClearPensionTaxRate = (options: WriteOptions<null, void> = {}) =>
  useCommandWrite("clear_retirement_pension_tax_rate_percent", () => ({}), options);
export const useSetAgeOverride = (options: WriteOptions<null, number> = {}) =>
  useCommandWrite("set_retirement_age_override", (years: number) => ({ years }), options);
