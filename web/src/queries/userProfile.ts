// The signed-in account's profile document, its picture, and the country
// list the profile form offers.
import { queryOptions, useMutation, useQueryClient } from "@tanstack/react-query";
import { invoke, type CommandArgs, type CommandReply } from "../bridge";
import type { CommandError } from "../errors";
import { profileQueries } from "./profiles";
import { useCommandWrite } from "./refresh";
import { writeKey, type WriteOptions } from "./write";

export const userProfileQueries = {
  profile: () => queryOptions({ queryKey: ["get_user_profile"], queryFn: () => invoke("get_user_profile") }),
  countries: () =>
    queryOptions({ queryKey: ["get_countries"], queryFn: () => invoke("get_countries"), staleTime: Infinity }),
  subdivisions: (countryCode: string) =>
    queryOptions({
      queryKey: ["get_subdivisions", countryCode],
      queryFn: () => invoke("get_subdivisions", { country_code: countryCode }),
      staleTime: Infinity,
    }),
};

export type ProfileFields = Required<{ [K in keyof CommandArgs<"save_user_profile">]: string | null }>;
export const useSaveUserProfile = (options: WriteOptions<CommandReply<"save_user_profile">, ProfileFields> = {}) =>
  useCommandWrite("save_user_profile", (fields: ProfileFields) => fields, options);

/**
 * Checks a chosen picture, then stores it as the account's picture; the reply
 * replaces the cached picture. The store applies the same checks itself, so a
 * core without the separate check (a plain-text refusal: the command is not
 * there) goes straight to the store instead of refusing every picture.
 */
export function useSetUserAvatar(options: WriteOptions<CommandReply<"set_user_avatar">, string> = {}) {
  const queryClient = useQueryClient();
  return useMutation<CommandReply<"set_user_avatar">, CommandError, string>({
    mutationKey: writeKey("set_user_avatar", options.scope),
    mutationFn: async (path) => {
      try {
        await invoke("validate_project_image", { file_path: path });
      } catch (error) {
        if ((error as CommandError).type !== undefined) throw error;
      }
      return invoke("set_user_avatar", { file_path: path });
    },
    onSuccess: async (avatar, path) => {
      queryClient.setQueryData(profileQueries.avatar().queryKey, avatar);
      await options.onSuccess?.(avatar, path);
    },
    onError: options.onError,
  });
}
