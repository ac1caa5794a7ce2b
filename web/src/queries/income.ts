// Income: sources, the month's entries and totals, a year's totals per source,
// recurring income templates, and the writes on them.
import { queryOptions } from "@tanstack/react-query";
import { invoke, type CommandArgs, type CommandName, type CommandReply } from "../bridge";
import type { YearMonth } from "../search";
import { useCommandWrite } from "./refresh";
import type { WriteOptions } from "./write";

export const incomeQueries = {
  sources: () => queryOptions({ queryKey: ["get_income_sources"], queryFn: () => invoke("get_income_sources") }),
  entriesByMonth: ({ year, month }: YearMonth) =>
    queryOptions({
      queryKey: ["get_income_entries_by_month", year, month],
      queryFn: () => invoke("get_income_entries_by_month", { year, month }),
    }),
  total: ({ year, month }: YearMonth) =>
    queryOptions({
      queryKey: ["get_income_total", year, month],
      queryFn: () => invoke("get_income_total", { year, month }),
    }),
  sourceYearTotals: (year: number) =>
    queryOptions({
      queryKey: ["get_income_source_year_totals", year],
      queryFn: () => invoke("get_income_source_year_totals", { year }),
    }),
  recurringTemplates: () =>
    queryOptions({
      queryKey: ["get_recurring_income_templates"],
      queryFn: () => invoke("get_recurring_income_templates"),
    }),
};

type Options<C extends CommandName, TInput> = WriteOptions<CommandReply<C>, TInput>;
const same = <T,>(input: T) => input;
const byId = (id: number) => ({ id });

export type NewIncomeSource = CommandArgs<"create_income_source">;
export const useCreateIncomeSource = (options: Options<"create_income_source", NewIncomeSource> = {}) =>
  useCommandWrite("create_income_source", same<NewIncomeSource>, options);
export type IncomeSourceChange = CommandArgs<"update_income_source">;
export const useUpdateIncomeSource = (options: Options<"update_income_source", IncomeSourceChange> = {}) =>
  useCommandWrite("update_income_source", same<IncomeSourceChange>, options);
export const useDeleteIncomeSource = (options: Options<"delete_income_source", number> = {}) =>
  useCommandWrite("delete_income_source", byId, options);

export type NewIncomeEntry = CommandArgs<"create_income_entry">;
export const useCreateIncomeEntry = (options: Options<"create_income_entry", NewIncomeEntry> = {}) =>
  useCommandWrite("create_income_entry", same<NewIncomeEntry>, options);
export type IncomeEntryChange = CommandArgs<"update_income_entry">;
export const useUpdateIncomeEntry = (options: Options<"update_income_entry", IncomeEntryChange> = {}) =>
  useCommandWrite("update_income_entry", same<IncomeEntryChange>, options);
export const useDeleteIncomeEntry = (options: Options<"delete_income_entry", number> = {}) =>
  useCommandWrite("delete_income_entry", byId, options);

export type NewRecurringIncome = CommandArgs<"create_recurring_income_template">;
export const useCreateRecurringIncome = (options: Options<"create_recurring_income_template", NewRecurringIncome> = {}) =>
  useCommandWrite("create_recurring_income_template", same<NewRecurringIncome>, options);
export type RecurringIncomeChange = CommandArgs<"update_recurring_income_template">;
export const useUpdateRecurringIncome = (options: Options<"update_recurring_income_template", RecurringIncomeChange> = {}) =>
  useCommandWrite("update_recurring_income_template", same<RecurringIncomeChange>, options);
export const useDeleteRecurringIncome = (options: Options<"delete_recurring_income_template", number> = {}) =>
  useCommandWrite("delete_recurring_income_template", byId, options);
