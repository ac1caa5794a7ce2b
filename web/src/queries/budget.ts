// The budget: groups, categories, the month's status and summary, the starter
// templates, and the writes on them. Every write refreshes its row of the
// refresh table (queries/refresh.ts).
import { queryOptions } from "@tanstack/react-query";
import { invoke, type CommandName, type CommandReply } from "../bridge";
import type { TemplateTargetOverride } from "../records";
import type { YearMonth } from "../search";
import { useCommandWrite } from "./refresh";
import type { WriteOptions } from "./write";

export const budgetQueries = {
  groups: () => queryOptions({ queryKey: ["get_budget_groups"], queryFn: () => invoke("get_budget_groups") }),
  groupsForMonth: ({ year, month }: YearMonth) =>
    queryOptions({
      queryKey: ["get_budget_groups_for_month", year, month],
      queryFn: () => invoke("get_budget_groups_for_month", { year, month }),
    }),
  categories: (groupId: number) =>
    queryOptions({
      queryKey: ["get_budget_categories", groupId],
      queryFn: () => invoke("get_budget_categories", { group_id: groupId }),
    }),
  allCategories: () =>
    queryOptions({ queryKey: ["get_all_budget_categories"], queryFn: () => invoke("get_all_budget_categories") }),
  status: ({ year, month }: YearMonth) =>
    queryOptions({
      queryKey: ["get_budget_status", year, month],
      queryFn: () => invoke("get_budget_status", { year, month }),
    }),
  summary: ({ year, month }: YearMonth) =>
    queryOptions({
      queryKey: ["get_budget_summary", year, month],
      queryFn: () => invoke("get_budget_summary", { year, month }),
    }),
  systemTemplates: () =>
    queryOptions({ queryKey: ["list_system_templates"], queryFn: () => invoke("list_system_templates") }),
  systemTemplate: (templateId: string) =>
    queryOptions({
      queryKey: ["get_system_template_detail", templateId],
      queryFn: () => invoke("get_system_template_detail", { template_id: templateId }),
    }),
};

type Options<C extends CommandName, TInput> = WriteOptions<CommandReply<C>, TInput>;

export const useCreateBudgetGroup = (options: Options<"create_budget_group", string> = {}) =>
  useCommandWrite("create_budget_group", (name: string) => ({ name }), options);

export interface GroupRename {
  id: number;
  name: string;
}
export const useRenameBudgetGroup = (options: Options<"update_budget_group", GroupRename> = {}) =>
  useCommandWrite("update_budget_group", (input: GroupRename) => input, options);

export const useDeleteBudgetGroup = (options: Options<"delete_budget_group", number> = {}) =>
  useCommandWrite("delete_budget_group", (id: number) => ({ id }), options);

export interface NewCategory {
  group_id: number;
  name: string;
  target_cents: number;
}
export const useCreateBudgetCategory = (options: Options<"create_budget_category", NewCategory> = {}) =>
  useCommandWrite("create_budget_category", (input: NewCategory) => input, options);

/** A rename sends the name only, a retarget the target only; the core keeps the other. */
export type CategoryChange = { id: number; name: string } | { id: number; target_cents: number };
export const useUpdateBudgetCategory = (options: Options<"update_budget_category", CategoryChange> = {}) =>
  useCommandWrite(
    "update_budget_category",
    (change: CategoryChange) =>
      "name" in change
        ? { id: change.id, name: change.name, target_cents: null }
        : { id: change.id, name: null, target_cents: change.target_cents },
    options,
  );

export const useDeleteBudgetCategory = (options: Options<"delete_budget_category", number> = {}) =>
  useCommandWrite("delete_budget_category", (id: number) => ({ id }), options);

export interface CategoryOrder {
  group_id: number;
  category_ids: number[];
}
export const useReorderBudgetCategories = (options: Options<"reorder_budget_categories", CategoryOrder> = {}) =>
  useCommandWrite("reorder_budget_categories", (input: CategoryOrder) => input, options);

export const useApplyRecurringExpenses = (options: Options<"apply_recurring_expenses", YearMonth> = {}) =>
  useCommandWrite("apply_recurring_expenses", ({ year, month }: YearMonth) => ({ year, month }), options);

export interface TemplateChoice {
  template_id: string;
  /** Only the categories whose target was changed; none leaves the key out. */
  overrides: TemplateTargetOverride[];
}
export const useApplySystemTemplate = (options: Options<"apply_system_template", TemplateChoice> = {}) =>
  useCommandWrite(
    "apply_system_template",
    ({ template_id, overrides }: TemplateChoice) => (overrides.length > 0 ? { template_id, overrides } : { template_id }),
    options,
  );
