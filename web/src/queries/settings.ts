// The settings screen's reads and writes: the AI service configuration and
// its credentials (kept in the system keyring by the core, never here), and
// the data tools: backups, budget templates and erasing everything.
import { queryOptions, useMutation, useQueryClient } from "@tanstack/react-query";
import { invoke, type CommandReply } from "../bridge";
import type { CommandError } from "../errors";
import { clearProfileData } from "../query";
import { useCommandWrite } from "./refresh";
import { writeKey, type WriteOptions } from "./write";

export const settingsQueries = {
  aiConfig: () => queryOptions({ queryKey: ["get_ai_config"], queryFn: () => invoke("get_ai_config") }),
};

export interface AwsCredentials {
  access_key: string;
  secret_key: string;
  region: string;
}

/** Saved keys are tested by the core before they are stored; the reply says nothing more than success. */
export const useSaveAwsCredentials = (options: WriteOptions<null, AwsCredentials> = {}) =>
  useCommandWrite("save_aws_credentials", (credentials: AwsCredentials) => credentials, options);

export const useSaveOpenAiCredentials = (options: WriteOptions<null, string> = {}) =>
  useCommandWrite("save_openai_credentials", (apiKey: string) => ({ api_key: apiKey }), options);

export const useClearAiCredentials = (options: WriteOptions<null, void> = {}) =>
  useCommandWrite("clear_ai_credentials", () => ({}), options);

/** Commands without arguments that change nothing the page caches: a connection test, saving copies to files. */
type SideEffectCommand = "test_ai_connection" | "export_backup" | "export_budget_template";

function useSideEffectCommand<C extends SideEffectCommand>(command: C, options: WriteOptions<CommandReply<C>, void>) {
  return useMutation<CommandReply<C>, CommandError, void>({
    mutationKey: writeKey(command, options.scope),
    mutationFn: () => (invoke as (name: C) => Promise<CommandReply<C>>)(command),
    onSuccess: options.onSuccess,
    onError: options.onError,
  });
}

/** One live request through the installed client. */
export const useTestAiConnection = (options: WriteOptions<CommandReply<"test_ai_connection">, void> = {}) =>
  useSideEffectCommand("test_ai_connection", options);

// --- Your data: backups, budget templates and erasing everything -----------

/** Saves a copy of the database where the person chooses; null when the dialog was cancelled. */
export const useExportBackup = (options: WriteOptions<CommandReply<"export_backup">, void> = {}) =>
  useSideEffectCommand("export_backup", options);

/** Saves the budget's groups and categories as a template file; null when cancelled. */
export const useExportBudgetTemplate = (options: WriteOptions<CommandReply<"export_budget_template">, void> = {}) =>
  useSideEffectCommand("export_budget_template", options);

export const useImportBudgetTemplate = (options: WriteOptions<CommandReply<"import_budget_template">, void> = {}) =>
  useCommandWrite("import_budget_template", () => ({}), options);

/**
 * The writes that replace the whole profile's data (a restore, erasing
 * everything): afterwards no cached reply and no profile-bound local key (the
 * unfinished import review, whose category ids belong to the old data; the
 * dismissed set-up cards) may survive.
 */
function useReplacingWrite<C extends "import_backup" | "delete_all_data">(
  command: C,
  options: WriteOptions<CommandReply<C>, void> & { forgetOnError?: (error: CommandError) => boolean },
) {
  const queryClient = useQueryClient();
  return useMutation<CommandReply<C>, CommandError, void>({
    mutationKey: writeKey(command, options.scope),
    mutationFn: () => (invoke as (name: C) => Promise<CommandReply<C>>)(command),
    onSuccess: async (reply) => {
      // A cancelled restore (false) replaced nothing.
      if (reply !== false) await clearProfileData(queryClient);
      await options.onSuccess?.(reply);
    },
    onError: async (error) => {
      if (options.forgetOnError?.(error)) await clearProfileData(queryClient);
      await options.onError?.(error);
    },
  });
}

/** Replaces the profile's data with a backup file; false when the dialog was cancelled. */
export const useImportBackup = (options: WriteOptions<boolean, void> = {}) => useReplacingWrite("import_backup", options);

/**
 * Erases every record of the profile. A `file` error comes only after the
 * tables were emptied (the file could not be compacted), so the page forgets
 * the old data then as well: showing old figures over an empty database, or
 * offering to resume an import into it, would be wrong.
 */
export const useDeleteAllData = (options: WriteOptions<null, void> = {}) =>
  useReplacingWrite("delete_all_data", { ...options, forgetOnError: (error) => error.type === "file" });
