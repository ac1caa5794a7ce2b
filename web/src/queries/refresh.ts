// What each write makes stale: one table, write command → the reads whose
// replies it can change. A write hook refreshes exactly its row (every cached
// reply of those commands, whatever their arguments), so a figure on any
// screen never outlives the write that changed it. `refresh.test.ts` checks
// the rows against what the screens read.
import { useMutation, useQueryClient, type QueryClient } from "@tanstack/react-query";
import { invoke, type CommandArgs, type CommandName, type CommandReply } from "../bridge";
import type { CommandError } from "../errors";
import { writeKey, type WriteOptions } from "./write";

/** Reads that move whenever the money of a month moves (an expense written, a recurring apply). */
const SPENDING = [
  "get_expenses",
  "get_budget_status",
  "get_budget_summary",
  "get_budget_groups_for_month",
  "get_top_budget_categories",
  "get_spending_breakdown",
  "get_latest_expense",
  "get_yearly_summary",
  "get_financial_health_summary",
  "get_financial_health_detail",
  "get_spending_trends",
  "get_projection_input",
  "get_retirement_input",
] as const satisfies readonly CommandName[];

/** Reads that move with an account's balance or an asset's value. */
const BALANCES = [
  "get_accounts",
  "get_account_earmark_breakdown",
  "get_current_net_worth",
  "get_recent_net_worth_snapshots",
  "get_net_worth_history",
  "get_net_worth_change",
  "get_financial_health_summary",
  "get_financial_health_detail",
  "get_yearly_summary",
  "get_projection_input",
  "get_retirement_input",
  // the unallocated part of an account's earmarks follows its balance
  "get_account_earmark_breakdown",
] as const satisfies readonly CommandName[];

/** Reads that show the budget's structure: group and category names, targets and order. */
const BUDGET_SHAPE = [
  "get_budget_groups",
  "get_budget_groups_for_month",
  "get_budget_categories",
  "get_all_budget_categories",
  "get_budget_status",
  "get_budget_summary",
  "get_top_budget_categories",
  "get_spending_breakdown",
  "get_yearly_summary",
  "get_spending_trends",
  // the plan's flexible costs carry category and group names
  "get_financial_health_detail",
] as const satisfies readonly CommandName[];

/** Reads that move with income entries (totals, averages, balances of linked accounts). */
const INCOME = [
  "get_income_sources",
  "get_income_entries_by_month",
  "get_income_entries",
  "get_income_total",
  "get_income_source_year_totals",
  "get_budget_summary",
  ...BALANCES,
] as const satisfies readonly CommandName[];

/** What a project's saved money moves: its total, its pace, the goals summary and the accounts' earmarks. */
const PROJECT_SAVINGS = [
  "get_projects",
  "get_project_saved_totals",
  "get_project_pace",
  "get_savings_projects_summary",
  "get_project_contributions",
  "get_account_earmark_breakdown",
  "get_suggested_allocation",
] as const satisfies readonly CommandName[];

/** What a project's own fields move: the list, the pace against its target and date, and the split built on them. */
const PROJECT_FIELDS = [
  "get_projects",
  "get_project_saved_totals",
  "get_project_pace",
  "get_savings_projects_summary",
  "get_suggested_allocation",
] as const satisfies readonly CommandName[];

/** Reads that show a vehicle, its schedule or its service history. */
const VEHICLES = [
  "get_vehicles",
  "get_vehicle",
  "get_service_history",
  "get_maintenance_alert_summary",
] as const satisfies readonly CommandName[];

export const WRITE_REFRESHES = {
  create_budget_group: [...BUDGET_SHAPE, "check_onboarding_status"],
  update_budget_group: BUDGET_SHAPE,
  delete_budget_group: BUDGET_SHAPE,
  create_budget_category: BUDGET_SHAPE,
  update_budget_category: BUDGET_SHAPE,
  delete_budget_category: BUDGET_SHAPE,
  reorder_budget_categories: BUDGET_SHAPE,
  apply_system_template: [...BUDGET_SHAPE, "check_onboarding_status"],
  import_budget_template: [...BUDGET_SHAPE, "check_onboarding_status"],
  apply_recurring_expenses: SPENDING,
  create_income_source: [...INCOME, "get_recurring_income_templates"],
  update_income_source: [...INCOME, "get_recurring_income_templates"],
  delete_income_source: [...INCOME, "get_recurring_income_templates"],
  create_income_entry: INCOME,
  update_income_entry: INCOME,
  delete_income_entry: INCOME,
  create_recurring_template: ["get_recurring_templates"],
  update_recurring_template: ["get_recurring_templates"],
  delete_recurring_template: ["get_recurring_templates"],
  create_recurring_income_template: ["get_recurring_income_templates"],
  update_recurring_income_template: ["get_recurring_income_templates"],
  delete_recurring_income_template: ["get_recurring_income_templates"],
  create_account: BALANCES,
  update_account_balance: BALANCES,
  update_account: ["get_accounts", "get_financial_health_summary", "get_financial_health_detail"],
  delete_account: [...BALANCES, "get_recurring_income_templates", "get_expenses"],
  create_asset: ["get_assets", ...BALANCES],
  update_asset_value: ["get_assets", ...BALANCES],
  // the projection groups what you own by type
  update_asset: ["get_assets", "get_projection_input"],
  delete_asset: ["get_assets", ...BALANCES],
  complete_onboarding: ["check_onboarding_status"],
  create_expense: [...SPENDING, ...BALANCES],
  update_expense: [...SPENDING, ...BALANCES],
  delete_expense: [...SPENDING, ...BALANCES],
  save_user_profile: ["get_user_profile", "get_tfsa_accumulated_limit", "get_retirement_input"],
  set_emergency_fund_target: ["get_financial_health_summary", "get_financial_health_detail"],
  create_project: PROJECT_FIELDS,
  update_project: [...PROJECT_FIELDS, "get_account_earmark_breakdown"],
  reorder_projects: ["get_projects", "get_project_pace", "get_suggested_allocation"],
  archive_project: [...PROJECT_SAVINGS, "get_project_thumbnails"],
  create_project_contribution: PROJECT_SAVINGS,
  delete_project_contribution: PROJECT_SAVINGS,
  confirm_project_allocations: PROJECT_SAVINGS,
  skip_suggested_allocation_for_month: ["get_suggested_allocation"],
  clear_suggested_allocation_skip: ["get_suggested_allocation"],
  set_project_image: ["get_project_image", "get_project_thumbnails"],
  remove_project_image: ["get_project_image", "get_project_thumbnails"],
  confirm_import: SPENDING,
  save_aws_credentials: ["get_ai_config"],
  save_openai_credentials: ["get_ai_config"],
  clear_ai_credentials: ["get_ai_config"],
  create_vehicle: VEHICLES,
  update_vehicle: VEHICLES,
  delete_vehicle: VEHICLES,
  update_vehicle_odometer: VEHICLES,
  add_maintenance_task: VEHICLES,
  update_maintenance_task: VEHICLES,
  log_maintenance_service: VEHICLES,
  log_custom_service: VEHICLES,
  update_service_log: VEHICLES,
  delete_service_log: VEHICLES,
  set_retirement_pension_cents: ["get_retirement_pension_cents"],
  set_retirement_employer_pension_cents: ["get_retirement_employer_pension_cents"],
  set_retirement_employer_pension_start_age: ["get_retirement_employer_pension_start_age"],
  set_retirement_pension_tax_rate_percent: ["get_retirement_pension_tax_rate_percent"],
  clear_retirement_pension_tax_rate_percent: ["get_retirement_pension_tax_rate_percent"],
  set_retirement_age_override: ["get_retirement_age_override"],
} as const satisfies Partial<Record<CommandName, readonly CommandName[]>>;

export type RefreshingWrite = keyof typeof WRITE_REFRESHES;

/** Marks every cached reply of the write's row stale and waits until the shown ones are read again. */
export async function refreshAfter(client: QueryClient, write: RefreshingWrite): Promise<void> {
  const reads: readonly CommandName[] = WRITE_REFRESHES[write];
  await Promise.all([...new Set(reads)].map((command) => client.invalidateQueries({ queryKey: [command] })));
}

/**
 * A write hook for a command of the table: sends the arguments `toArgs` makes
 * of the screen's input, refreshes the command's row, then calls the screen.
 */
export function useCommandWrite<C extends RefreshingWrite, TInput = CommandArgs<C>>(
  command: C,
  toArgs: (input: TInput) => CommandArgs<C>,
  options: WriteOptions<CommandReply<C>, TInput> = {},
) {
  const queryClient = useQueryClient();
  const send = invoke as (name: C, args: CommandArgs<C>) => Promise<CommandReply<C>>;
  return useMutation<CommandReply<C>, CommandError, TInput>({
    mutationKey: writeKey(command, options.scope),
    mutationFn: (input) => send(command, toArgs(input)),
    onSuccess: async (reply, input) => {
      await refreshAfter(queryClient, command);
      await options.onSuccess?.(reply, input);
    },
    onError: options.onError,
  });
}
