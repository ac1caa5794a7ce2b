import { QueryObserver } from "@tanstack/react-query";
import { describe, expect, test, vi } from "vitest";
import { installMockBridge } from "./bridge.mock";
import { RECURRING_APPLIED_REFRESH, RECURRING_INCOME_APPLIED_REFRESH, subscribeToCoreEvents } from "./events";
import { createI18n } from "./i18n";
import { clearProfileData, createQueryClient } from "./query";
import { readStored, writeStored } from "./storage";

const toastError = vi.hoisted(() => vi.fn());
vi.mock("sonner", () => ({ toast: { error: toastError, success: vi.fn() } }));

function seededClient(keys: string[]) {
  const client = createQueryClient();
  for (const key of keys) client.setQueryData([key], `${key} of the previous profile`);
  return client;
}

async function subscribed(client = createQueryClient()) {
  const bridge = installMockBridge();
  const goHome = vi.fn();
  const stop = subscribeToCoreEvents({ queryClient: client, i18n: createI18n("en"), goHome });
  await vi.waitFor(() => expect(bridge.isListening("dataset:switched")).toBe(true));
  return { bridge, client, goHome, stop };
}

describe("clearing the profile's data", () => {
  test("drops every cached reply and the profile-bound keys, keeps the shell's own", async () => {
    const client = seededClient(["get_accounts", "get_budget_status", "list_datasets"]);
    for (const key of ["lodra:import-draft.v1", "finance.onboarding.dismissed", "car.onboarding.dismissed", "theme", "lodra:language"]) {
      writeStored(key, "x");
    }
    await clearProfileData(client);
    expect(client.getQueryCache().getAll().map((query) => query.state.data)).toEqual([]);
    expect(readStored("lodra:import-draft.v1")).toBeNull();
    expect(readStored("finance.onboarding.dismissed")).toBeNull();
    expect(readStored("car.onboarding.dismissed")).toBeNull();
    expect(readStored("theme")).toBe("x");
    expect(readStored("lodra:language")).toBe("x");
  });

  test("a query still on screen loses its data at once and reads again", async () => {
    const client = createQueryClient();
    let reads = 0;
    const observer = new QueryObserver(client, { queryKey: ["get_accounts"], queryFn: async () => `read ${++reads}` });
    const seen: unknown[] = [];
    const unsubscribe = observer.subscribe((result) => seen.push(result.data));
    await vi.waitFor(() => expect(observer.getCurrentResult().data).toBe("read 1"));
    await clearProfileData(client);
    await vi.waitFor(() => expect(observer.getCurrentResult().data).toBe("read 2"));
    expect(seen).toContain(undefined);
    unsubscribe();
  });
});

describe("the core's events", () => {
  test('"dataset:switched" clears every cached query and the local keys', async () => {
    const { bridge, client } = await subscribed(seededClient(["get_accounts", "get_expenses"]));
    writeStored("lodra:import-draft.v1", "{}");
    bridge.emit("dataset:switched", { dataset_id: "x", kind: "local" });
    await vi.waitFor(() => expect(client.getQueryData(["get_accounts"])).toBeUndefined());
    expect(client.getQueryData(["get_expenses"])).toBeUndefined();
    expect(readStored("lodra:import-draft.v1")).toBeNull();
  });

  test.each([
    ["recurring:applied", RECURRING_APPLIED_REFRESH],
    ["recurring-income:applied", RECURRING_INCOME_APPLIED_REFRESH],
  ] as const)("%s refreshes exactly its reads", async (event, refreshed) => {
    const unrelated = "list_datasets";
    const { bridge, client } = await subscribed(seededClient([...refreshed, unrelated]));
    bridge.emit(event, 2);
    for (const key of refreshed) expect(client.getQueryState([key])?.isInvalidated, key).toBe(true);
    expect(client.getQueryState([unrelated])?.isInvalidated).toBe(false);
  });

  test('"auth:callback-received" goes home and drops the account-bound reads', async () => {
    const { bridge, client, goHome } = await subscribed(seededClient(["get_user_profile", "get_cloud_ai_premium", "get_auth_session"]));
    bridge.emit("auth:callback-received");
    expect(goHome).toHaveBeenCalledOnce();
    expect(client.getQueryData(["get_user_profile"])).toBeUndefined();
    expect(client.getQueryData(["get_cloud_ai_premium"])).toBeUndefined();
    expect(client.getQueryState(["get_auth_session"])?.isInvalidated).toBe(true);
  });

  test.each([
    ["The account is already linked.", "The account is already linked."],
    ["", "Lodra Cloud could not be reached. Please try again."],
    [null, "Lodra Cloud could not be reached. Please try again."],
  ])('"auth:cloud-link-failed" with %o shows %o', async (payload, shown) => {
    const { bridge } = await subscribed();
    bridge.emit("auth:cloud-link-failed", payload);
    expect(toastError).toHaveBeenLastCalledWith(shown);
  });

  test("a refused subscription leaves the page working", async () => {
    const bridge = installMockBridge().fail("plugin:event|listen", "Command plugin:event|listen not allowed by ACL");
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const stop = subscribeToCoreEvents({ queryClient: createQueryClient(), i18n: createI18n("en"), goHome: () => {} });
    await vi.waitFor(() => expect(warn).toHaveBeenCalled());
    expect(bridge.isListening("dataset:switched")).toBe(false);
    stop();
  });
});
