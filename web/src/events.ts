// The core's events and what each does to the page. Subscribed once at start;
// a refused subscription leaves the page working without that live refresh.
import type { QueryClient } from "@tanstack/react-query";
import type { i18n as I18n } from "i18next";
import { toast } from "sonner";
import { listen, type CommandName, type EventName, type EventPayloads, type Unlisten } from "./bridge";
import { profileQueries } from "./queries/profiles";
import { WRITE_REFRESHES } from "./queries/refresh";
import { clearProfileData } from "./query";

/**
 * Reads refreshed after the start-up apply created recurring expenses: the
 * same rows as the page's own "Apply recurring expenses" (Today's top
 * categories and year to date move too).
 */
export const RECURRING_APPLIED_REFRESH = WRITE_REFRESHES.apply_recurring_expenses;

/** Reads refreshed after the start-up apply created recurring income entries. */
export const RECURRING_INCOME_APPLIED_REFRESH = [
  "get_income_sources",
  "get_income_entries_by_month",
  "get_income_entries",
  "get_income_source_year_totals",
  "get_income_total",
  "get_accounts",
  "get_current_net_worth",
  "get_recent_net_worth_snapshots",
  "get_financial_health_summary",
  "get_financial_health_detail",
  "get_budget_summary",
  "get_yearly_summary",
  "get_projection_input",
] as const satisfies readonly CommandName[];

/** Account-bound reads dropped when a sign-in completes. */
export const SIGN_IN_DROPPED = [
  "get_user_profile",
  "get_user_avatar",
  "get_tfsa_accumulated_limit",
  "get_cloud_ai_premium",
] as const satisfies readonly CommandName[];

/** Marks every cached reply of these commands stale, whatever their arguments, and reads the shown ones again. */
export function refresh(client: QueryClient, commands: readonly CommandName[]): void {
  for (const command of commands) void client.invalidateQueries({ queryKey: [command] });
}

interface EventContext {
  queryClient: QueryClient;
  i18n: I18n;
  goHome: () => void;
}

export function subscribeToCoreEvents({ queryClient, i18n, goHome }: EventContext): () => void {
  const handlers: { [E in EventName]?: (payload: EventPayloads[E]) => void } = {
    "dataset:switched": () => void clearProfileData(queryClient),
    "recurring:applied": () => refresh(queryClient, RECURRING_APPLIED_REFRESH),
    "recurring-income:applied": () => refresh(queryClient, RECURRING_INCOME_APPLIED_REFRESH),
    "auth:callback-received": () => {
      goHome();
      for (const read of [profileQueries.session(), profileQueries.activeProfile()]) {
        void queryClient.invalidateQueries({ queryKey: read.queryKey });
      }
      for (const command of SIGN_IN_DROPPED) queryClient.removeQueries({ queryKey: [command] });
    },
    "auth:cloud-link-failed": (message) => {
      toast.error(typeof message === "string" && message.trim() !== "" ? message : i18n.t("datasets.cloudFailed"));
    },
  };

  const unlistens: Unlisten[] = [];
  let stopped = false;
  for (const [event, handler] of Object.entries(handlers) as Array<[EventName, (payload: unknown) => void]>) {
    listen(event, handler).then(
      (unlisten) => (stopped ? unlisten() : unlistens.push(unlisten)),
      (error) => console.warn(`Live updates for ${event} are off:`, error),
    );
  }
  return () => {
    stopped = true;
    for (const unlisten of unlistens.splice(0)) unlisten();
  };
}
