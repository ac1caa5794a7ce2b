// The settings screen's reads and writes: the AI service configuration and
// its credentials (kept in the system keyring by the core, never here).
import { queryOptions, useMutation } from "@tanstack/react-query";
import { invoke, type CommandReply } from "../bridge";
import type { CommandError } from "../errors";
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

/** One live request through the installed client; it changes nothing, so it refreshes nothing. */
export function useTestAiConnection(options: WriteOptions<CommandReply<"test_ai_connection">, void> = {}) {
  return useMutation<CommandReply<"test_ai_connection">, CommandError, void>({
    mutationKey: writeKey("test_ai_connection", options.scope),
    mutationFn: () => invoke("test_ai_connection"),
    onSuccess: options.onSuccess,
    onError: options.onError,
  });
}
