import { QueryClientProvider, type QueryClient, type QueryKey } from "@tanstack/react-query";
import { act, renderHook } from "@testing-library/react";
import type { ReactNode } from "react";
import { describe, expect, test, vi } from "vitest";
import { installMockBridge } from "../bridge.mock";
import { createQueryClient } from "../query";
import type { Dataset } from "../records";
import { STORAGE_KEYS } from "../storage";
import {
  profileQueries,
  useContinueCloudSession,
  useCreateProfile,
  useDeleteProfile,
  useRenameProfile,
  useSelectProfile,
  useSignOut,
} from "./profiles";

const HOLIDAY: Dataset = { id: "a1", label: "Holiday money", kind: "local", is_default: false, created_at: "2025-01-01T00:00:00Z" };

/** Every read of the factory, cached as a previous screen left it. */
const READS = [
  profileQueries.datasets(),
  profileQueries.activeDatasetId(),
  profileQueries.activeProfile(),
  profileQueries.session(),
  profileQueries.avatar(),
];

/** Those reads and a read of another domain: what a profile switch must forget. */
const ALL_KEYS: QueryKey[] = [...READS.map((read) => read.queryKey), ["get_accounts"]];

function seeded(): QueryClient {
  const client = createQueryClient();
  for (const read of READS) client.setQueryData(read.queryKey, `${read.queryKey[0]} before`);
  client.setQueryData(["get_accounts"], "an account of the open profile");
  return client;
}

/** The keys whose cached reply is marked stale or gone. */
function touchedKeys(client: QueryClient): QueryKey[] {
  return ALL_KEYS.filter((key) => {
    const state = client.getQueryState(key);
    return state === undefined || state.data === undefined || state.isInvalidated;
  });
}

type Write = (client: QueryClient, onSuccess: () => void) => () => void;

const wrapperOf = (client: QueryClient) =>
  function Wrapper({ children }: { children: ReactNode }) {
    return <QueryClientProvider client={client}>{children}</QueryClientProvider>;
  };

function hookWrite<T extends { mutate: (input: never) => void }>(useWrite: (onSuccess: () => void) => T, input: unknown): Write {
  return (client, onSuccess) => {
    const { result } = renderHook(() => useWrite(onSuccess), { wrapper: wrapperOf(client) });
    return () => result.current.mutate(input as never);
  };
}


describe("profile writes refresh what they change before the screen reacts", () => {
  test.each<[string, Write, QueryKey[]]>([
    ["create", hookWrite((onSuccess) => useCreateProfile({ onSuccess }), undefined), [["list_datasets"]]],
    [
      "rename",
      hookWrite((onSuccess) => useRenameProfile({ onSuccess }), { dataset: HOLIDAY, label: "Trip" }),
      [["list_datasets"], ["get_active_profile"]],
    ],
    ["delete", hookWrite((onSuccess) => useDeleteProfile({ onSuccess }), HOLIDAY), [["list_datasets"]]],
    ["select", hookWrite((onSuccess) => useSelectProfile({ onSuccess }), HOLIDAY), ALL_KEYS],
    ["continue as the signed-in account", hookWrite((onSuccess) => useContinueCloudSession({ onSuccess }), undefined), ALL_KEYS],
    ["sign out", hookWrite((onSuccess) => useSignOut({ onSuccess }), undefined), ALL_KEYS],
  ])("%s", async (_name, write, expected) => {
    installMockBridge({
      create_dataset: HOLIDAY,
      rename_dataset: { ...HOLIDAY, label: "Trip" },
      delete_dataset: null,
      select_dataset: null,
      mark_picker_passed: null,
      continue_cloud_session: null,
      sign_out: null,
    });
    const client = seeded();
    const seenByScreen: QueryKey[][] = [];
    const onSuccess = vi.fn(() => void seenByScreen.push(touchedKeys(client)));
    const run = write(client, onSuccess);
    act(run);
    await vi.waitFor(() => expect(onSuccess).toHaveBeenCalledTimes(1));
    expect(seenByScreen).toEqual([expected]);
  });
});

describe("opening a profile and its page-local keys", () => {
  test.each([
    ["reopening the profile already open keeps them", "a1", "kept"],
    ["opening another profile removes them", "default", null],
  ])("%s", async (_name, openBefore, expected) => {
    installMockBridge({
      get_active_profile: { dataset_id: openBefore, kind: "local", label: "", is_signed_in: false },
      select_dataset: null,
      mark_picker_passed: null,
    });
    localStorage.setItem(STORAGE_KEYS.importDraft, "kept");
    const onSuccess = vi.fn();
    const write = hookWrite((done) => useSelectProfile({ onSuccess: done }), HOLIDAY);
    act(write(seeded(), onSuccess));
    await vi.waitFor(() => expect(onSuccess).toHaveBeenCalledTimes(1));
    expect(localStorage.getItem(STORAGE_KEYS.importDraft)).toBe(expected);
  });
});
