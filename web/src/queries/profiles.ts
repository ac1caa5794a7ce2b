// Profiles, the sign-in session and the signed-in account: the reads (keyed by
// command name) and the writes, each of which refreshes what it changes
// through these same keys. A write that opens another profile (or none)
// forgets everything of the previous one before the screen moves on.
import { queryOptions, useMutation, useQueryClient } from "@tanstack/react-query";
import { invoke, type CommandReply } from "../bridge";
import type { CommandError } from "../errors";
import { clearProfileData } from "../query";
import type { AuthorizeEntry, Dataset } from "../records";
import { writeKey, type WriteOptions } from "./write";

const FIVE_MINUTES = 5 * 60 * 1000;

export const profileQueries = {
  datasets: () => queryOptions({ queryKey: ["list_datasets"], queryFn: () => invoke("list_datasets") }),
  activeDatasetId: () =>
    queryOptions({ queryKey: ["get_active_dataset_id"], queryFn: () => invoke("get_active_dataset_id") }),
  activeProfile: () => queryOptions({ queryKey: ["get_active_profile"], queryFn: () => invoke("get_active_profile") }),
  session: () => queryOptions({ queryKey: ["get_auth_session"], queryFn: () => invoke("get_auth_session") }),
  avatar: () => queryOptions({ queryKey: ["get_user_avatar"], queryFn: () => invoke("get_user_avatar") }),
  premium: () =>
    queryOptions({
      queryKey: ["get_cloud_ai_premium"],
      queryFn: () => invoke("get_cloud_ai_premium"),
      // Read at most every five minutes and never retried: the flag only tints the avatar.
      staleTime: FIVE_MINUTES,
      retry: false,
    }),
};

/**
 * Opens a local profile and passes the picker gate, then forgets the previous
 * profile's data. Every start goes through the picker: reopening the profile
 * that was already open keeps its page-local keys (an unfinished import
 * review among them), which belong to that same profile.
 */
export function useSelectProfile(options: WriteOptions<void, Dataset> = {}) {
  const queryClient = useQueryClient();
  return useMutation<boolean, CommandError, Dataset>({
    mutationKey: writeKey("select_dataset", options.scope),
    mutationFn: async (dataset) => {
      const open = await invoke("get_active_profile").then(
        (profile) => profile.dataset_id,
        () => null,
      );
      await invoke("select_dataset", { dataset_id: dataset.id });
      await invoke("mark_picker_passed");
      return open === dataset.id;
    },
    onSuccess: async (reopened, dataset) => {
      await clearProfileData(queryClient, { keepLocalKeys: reopened });
      await options.onSuccess?.(undefined, dataset);
    },
    onError: options.onError,
  });
}

/** Opens the profile of the signed-in account, then forgets the previous profile's data. */
export function useContinueCloudSession(options: WriteOptions<CommandReply<"continue_cloud_session">, void> = {}) {
  const queryClient = useQueryClient();
  return useMutation<CommandReply<"continue_cloud_session">, CommandError, void>({
    mutationKey: writeKey("continue_cloud_session", options.scope),
    mutationFn: () => invoke("continue_cloud_session"),
    onSuccess: async (reply) => {
      await clearProfileData(queryClient);
      await options.onSuccess?.(reply, undefined);
    },
    onError: options.onError,
  });
}

/** Signs out, then forgets the open profile's data. */
export function useSignOut(options: WriteOptions<CommandReply<"sign_out">, void> = {}) {
  const queryClient = useQueryClient();
  return useMutation<CommandReply<"sign_out">, CommandError, void>({
    mutationKey: writeKey("sign_out", options.scope),
    mutationFn: () => invoke("sign_out"),
    onSuccess: async (reply) => {
      await clearProfileData(queryClient);
      await options.onSuccess?.(reply, undefined);
    },
    onError: options.onError,
  });
}

/** Starts signing in (or creating an account) in the system browser; nothing cached changes yet. */
export function useStartLogin(options: WriteOptions<CommandReply<"start_login">, AuthorizeEntry> = {}) {
  return useMutation<CommandReply<"start_login">, CommandError, AuthorizeEntry>({
    mutationKey: writeKey("start_login", options.scope),
    mutationFn: (entry) => invoke("start_login", { intent: { kind: "Login" }, entry }),
    onSuccess: options.onSuccess,
    onError: options.onError,
  });
}

/** Creates a local profile, then reads the list again. */
export function useCreateProfile(options: WriteOptions<CommandReply<"create_dataset">, void> = {}) {
  const queryClient = useQueryClient();
  return useMutation<CommandReply<"create_dataset">, CommandError, void>({
    mutationKey: writeKey("create_dataset", options.scope),
    mutationFn: () => invoke("create_dataset"),
    onSuccess: async (created) => {
      await queryClient.invalidateQueries({ queryKey: profileQueries.datasets().queryKey });
      await options.onSuccess?.(created, undefined);
    },
    onError: options.onError,
  });
}

export interface ProfileRename {
  dataset: Dataset;
  label: string;
}

/** Renames a profile, then reads the list and the open profile (whose label it may be) again. */
export function useRenameProfile(options: WriteOptions<CommandReply<"rename_dataset">, ProfileRename> = {}) {
  const queryClient = useQueryClient();
  return useMutation<CommandReply<"rename_dataset">, CommandError, ProfileRename>({
    mutationKey: writeKey("rename_dataset", options.scope),
    mutationFn: ({ dataset, label }) => invoke("rename_dataset", { dataset_id: dataset.id, label }),
    onSuccess: async (reply, rename) => {
      await Promise.all([
        queryClient.invalidateQueries({ queryKey: profileQueries.datasets().queryKey }),
        queryClient.invalidateQueries({ queryKey: profileQueries.activeProfile().queryKey }),
      ]);
      await options.onSuccess?.(reply, rename);
    },
    onError: options.onError,
  });
}

/** Deletes a local profile, then reads the list again. */
export function useDeleteProfile(options: WriteOptions<CommandReply<"delete_dataset">, Dataset> = {}) {
  const queryClient = useQueryClient();
  return useMutation<CommandReply<"delete_dataset">, CommandError, Dataset>({
    mutationKey: writeKey("delete_dataset", options.scope),
    mutationFn: (dataset) => invoke("delete_dataset", { dataset_id: dataset.id }),
    onSuccess: async (reply, dataset) => {
      await queryClient.invalidateQueries({ queryKey: profileQueries.datasets().queryKey });
      await options.onSuccess?.(reply, dataset);
    },
    onError: options.onError,
  });
}
