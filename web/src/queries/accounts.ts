// Accounts and what a person owns besides them (assets): the lists, each
// account's earmarks, and the writes of set-up and the Accounts screen.
import { queryOptions } from "@tanstack/react-query";
import { invoke, type CommandArgs, type CommandReply } from "../bridge";
import { useCommandWrite } from "./refresh";
import type { WriteOptions } from "./write";

export const accountQueries = {
  accounts: () => queryOptions({ queryKey: ["get_accounts"], queryFn: () => invoke("get_accounts") }),
  assets: () => queryOptions({ queryKey: ["get_assets"], queryFn: () => invoke("get_assets") }),
  /** How much of an account's balance projects have earmarked, project by project. */
  earmarks: (accountId: number) =>
    queryOptions({
      queryKey: ["get_account_earmark_breakdown", accountId],
      queryFn: () => invoke("get_account_earmark_breakdown", { account_id: accountId }),
    }),
};

export type NewAccount = CommandArgs<"create_account">;
export const useCreateAccount = (options: WriteOptions<CommandReply<"create_account">, NewAccount> = {}) =>
  useCommandWrite("create_account", (input: NewAccount) => input, options);

export type NewAsset = CommandArgs<"create_asset">;
export const useCreateAsset = (options: WriteOptions<CommandReply<"create_asset">, NewAsset> = {}) =>
  useCommandWrite("create_asset", (input: NewAsset) => input, options);

export type AccountBalance = CommandArgs<"update_account_balance">;
export const useUpdateAccountBalance = (options: WriteOptions<CommandReply<"update_account_balance">, AccountBalance> = {}) =>
  useCommandWrite("update_account_balance", (input: AccountBalance) => input, options);

export type AccountChange = CommandArgs<"update_account">;
export const useUpdateAccount = (options: WriteOptions<CommandReply<"update_account">, AccountChange> = {}) =>
  useCommandWrite("update_account", (input: AccountChange) => input, options);

export const useDeleteAccount = (options: WriteOptions<CommandReply<"delete_account">, number> = {}) =>
  useCommandWrite("delete_account", (id: number) => ({ id }), options);

export type AssetValue = CommandArgs<"update_asset_value">;
export const useUpdateAssetValue = (options: WriteOptions<CommandReply<"update_asset_value">, AssetValue> = {}) =>
  useCommandWrite("update_asset_value", (input: AssetValue) => input, options);

export type AssetChange = CommandArgs<"update_asset">;
export const useUpdateAsset = (options: WriteOptions<CommandReply<"update_asset">, AssetChange> = {}) =>
  useCommandWrite("update_asset", (input: AssetChange) => input, options);

export const useDeleteAsset = (options: WriteOptions<CommandReply<"delete_asset">, number> = {}) =>
  useCommandWrite("delete_asset", (id: number) => ({ id }), options);
