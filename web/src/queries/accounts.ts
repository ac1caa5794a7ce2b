// Accounts and what a person owns besides them (assets), as far as the
// spending screens and set-up use them: the lists and the creations.
import { queryOptions } from "@tanstack/react-query";
import { invoke, type CommandArgs, type CommandReply } from "../bridge";
import { useCommandWrite } from "./refresh";
import type { WriteOptions } from "./write";

export const accountQueries = {
  accounts: () => queryOptions({ queryKey: ["get_accounts"], queryFn: () => invoke("get_accounts") }),
  assets: () => queryOptions({ queryKey: ["get_assets"], queryFn: () => invoke("get_assets") }),
};

export type NewAccount = CommandArgs<"create_account">;
export const useCreateAccount = (options: WriteOptions<CommandReply<"create_account">, NewAccount> = {}) =>
  useCommandWrite("create_account", (input: NewAccount) => input, options);

export type NewAsset = CommandArgs<"create_asset">;
export const useCreateAsset = (options: WriteOptions<CommandReply<"create_asset">, NewAsset> = {}) =>
  useCommandWrite("create_asset", (input: NewAsset) => input, options);
