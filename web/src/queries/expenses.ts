// Expenses: a month's list, the latest one, and the writes. Every write
// refreshes its row of the refresh table (queries/refresh.ts); deleting
// several sends one delete per expense and refreshes once, after all have
// answered.
import { queryOptions, useMutation, useQueryClient } from "@tanstack/react-query";
import { invoke, type CommandArgs, type CommandReply } from "../bridge";
import type { CommandError } from "../errors";
import type { YearMonth } from "../search";
import { refreshAfter, useCommandWrite } from "./refresh";
import { writeKey, type WriteOptions } from "./write";

export const expenseQueries = {
  month: ({ year, month }: YearMonth) =>
    queryOptions({ queryKey: ["get_expenses", year, month], queryFn: () => invoke("get_expenses", { year, month }) }),
  latest: () => queryOptions({ queryKey: ["get_latest_expense"], queryFn: () => invoke("get_latest_expense") }),
};

export type NewExpense = CommandArgs<"create_expense">;
export const useCreateExpense = (options: WriteOptions<CommandReply<"create_expense">, NewExpense> = {}) =>
  useCommandWrite("create_expense", (input: NewExpense) => input, options);

export type ExpenseChange = CommandArgs<"update_expense">;
export const useUpdateExpense = (options: WriteOptions<CommandReply<"update_expense">, ExpenseChange> = {}) =>
  useCommandWrite("update_expense", (input: ExpenseChange) => input, options);

export interface DeleteOutcome {
  deleted: number[];
  failed: number[];
}

/** Sends every delete, waits for all of them, then refreshes once; never rejects. */
export async function deleteEach(ids: readonly number[], send: (id: number) => Promise<unknown>): Promise<DeleteOutcome> {
  const results = await Promise.allSettled(ids.map((id) => send(id)));
  const outcome: DeleteOutcome = { deleted: [], failed: [] };
  results.forEach((result, index) => (result.status === "fulfilled" ? outcome.deleted : outcome.failed).push(ids[index]));
  return outcome;
}

export function useDeleteExpenses(options: WriteOptions<DeleteOutcome, readonly number[]> = {}) {
  const queryClient = useQueryClient();
  return useMutation<DeleteOutcome, CommandError, readonly number[]>({
    mutationKey: writeKey("delete_expense", options.scope),
    mutationFn: (ids) => deleteEach(ids, (id) => invoke("delete_expense", { id })),
    onSuccess: async (outcome, ids) => {
      if (outcome.deleted.length > 0) await refreshAfter(queryClient, "delete_expense");
      await options.onSuccess?.(outcome, ids);
    },
    onError: options.onError,
  });
}
