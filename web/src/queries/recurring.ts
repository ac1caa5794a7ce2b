// Recurring expense templates (the income ones live with income).
import { queryOptions } from "@tanstack/react-query";
import { invoke, type CommandArgs, type CommandName, type CommandReply } from "../bridge";
import { useCommandWrite } from "./refresh";
import type { WriteOptions } from "./write";

export const recurringQueries = {
  templates: () =>
    queryOptions({ queryKey: ["get_recurring_templates"], queryFn: () => invoke("get_recurring_templates") }),
};

type Options<C extends CommandName, TInput> = WriteOptions<CommandReply<C>, TInput>;

export type NewRecurringExpense = CommandArgs<"create_recurring_template">;
export const useCreateRecurringExpense = (options: Options<"create_recurring_template", NewRecurringExpense> = {}) =>
  useCommandWrite("create_recurring_template", (input: NewRecurringExpense) => input, options);
export type RecurringExpenseChange = CommandArgs<"update_recurring_template">;
export const useUpdateRecurringExpense = (options: Options<"update_recurring_template", RecurringExpenseChange> = {}) =>
  useCommandWrite("update_recurring_template", (input: RecurringExpenseChange) => input, options);
export const useDeleteRecurringExpense = (options: Options<"delete_recurring_template", number> = {}) =>
  useCommandWrite("delete_recurring_template", (id: number) => ({ id }), options);
