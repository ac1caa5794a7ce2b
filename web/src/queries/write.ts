// What every domain's write hook shares: the mutation key and the screen's own
// reaction. A domain's hook does the cache work of its write (refreshing
// through its factory's keys) and only then calls the screen, so a screen never
// names a query key and never shows figures the write has made stale.
import type { MutationKey } from "@tanstack/react-query";
import type { CommandName } from "../bridge";
import type { CommandError } from "../errors";

/** What a screen adds to a domain's write. */
export interface WriteOptions<TReply, TInput> {
  /**
   * Groups the write with the screen's other writes under one key prefix,
   * so the screen can tell when any of them runs (the picker disables every
   * control meanwhile).
   */
  scope?: string;
  /** Runs after the domain's cache work has finished. */
  onSuccess?: (reply: TReply, input: TInput) => unknown;
  onError?: (error: CommandError, input: TInput) => unknown;
}

/** A write's mutation key: the command's name, under the screen's scope when it has one. */
export function writeKey(command: CommandName, scope: string | undefined): MutationKey {
  return scope === undefined ? [command] : [scope, command];
}
