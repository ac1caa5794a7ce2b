import { describe, expect, test, vi } from "vitest";
import { invoke, listen, plugins, setTransport } from "./bridge";
import { installMockBridge } from "./bridge.mock";
import { CommandError } from "./errors";

describe("bridge", () => {
  test("a command without arguments is sent an empty object", async () => {
    const bridge = installMockBridge({ list_datasets: [] });
    await invoke("list_datasets");
    expect(bridge.calls).toEqual([{ command: "list_datasets", args: {} }]);
  });

  test("arguments are sent with the core's snake_case keys", async () => {
    const bridge = installMockBridge({ rename_dataset: { id: "x", label: "New" } });
    await invoke("rename_dataset", { dataset_id: "x", label: "New" });
    expect(bridge.callsOf("rename_dataset")).toEqual([{ dataset_id: "x", label: "New" }]);
  });

  test("a rejection with the error object becomes a CommandError", async () => {
    installMockBridge().fail("select_dataset", { message: "This profile belongs to another account", recoverable: true, type: "auth" });
    const error = await invoke("select_dataset", { dataset_id: "x" }).catch((e) => e);
    expect(error).toBeInstanceOf(CommandError);
    expect(error).toMatchObject({ type: "auth", message: "This profile belongs to another account" });
  });

  test("an unknown command is rejected with the shell's text", async () => {
    installMockBridge();
    await expect(invoke("get_auth_session")).rejects.toMatchObject({ message: "Command get_auth_session not found", type: undefined });
  });

  test("without the shell's bridge every call is rejected, never thrown", async () => {
    setTransport(null);
    await expect(invoke("check_picker_gate")).rejects.toMatchObject({ message: "The Lodra bridge is not available in this page" });
    await expect(listen("dataset:switched", () => {})).rejects.toBeInstanceOf(CommandError);
  });

  test("listen hands the payload to the handler and can be undone", async () => {
    const bridge = installMockBridge();
    const handler = vi.fn();
    const unlisten = await listen("recurring:applied", handler);
    bridge.emit("recurring:applied", 3);
    unlisten();
    bridge.emit("recurring:applied", 4);
    expect(handler.mock.calls).toEqual([[3]]);
  });

  test("plug-in calls use the shell's names and shapes", async () => {
    const bridge = installMockBridge({
      "plugin:app|version": "0.3.20",
      "plugin:dialog|open": "/home/me/statement.pdf",
      "plugin:opener|open_url": null,
      "plugin:process|restart": null,
    });
    expect(await plugins.appVersion()).toBe("0.3.20");
    expect(await plugins.openFile({ name: "Images", extensions: ["png"] })).toBe("/home/me/statement.pdf");
    await plugins.openUrl("https://example.org/");
    await plugins.restart();
    expect(bridge.calls.map((call) => call.command)).toEqual([
      "plugin:app|version",
      "plugin:dialog|open",
      "plugin:opener|open_url",
      "plugin:process|restart",
    ]);
    expect(bridge.callsOf("plugin:dialog|open")[0]).toEqual({
      options: { filters: [{ name: "Images", extensions: ["png"] }], multiple: false },
    });
  });

  test("the updater reports no update as null and streams progress on a channel", async () => {
    const bridge = installMockBridge({ "plugin:updater|check": null });
    expect(await plugins.checkForUpdate()).toBeNull();

    bridge.on("plugin:updater|check", { rid: 7, version: "1.2.0", body: "Notes" });
    bridge.on("plugin:updater|download_and_install", () => {
      bridge.sendOnChannels({ event: "Started", data: { contentLength: 10 } });
      bridge.sendOnChannels({ event: "Progress", data: { chunkLength: 5 } });
      return null;
    });
    const update = await plugins.checkForUpdate();
    expect(update).toEqual({ rid: 7, version: "1.2.0", body: "Notes" });
    const seen: unknown[] = [];
    await plugins.downloadAndInstall(update!, (progress) => seen.push(progress.event));
    expect(seen).toEqual(["Started", "Progress"]);
    expect(bridge.callsOf("plugin:updater|download_and_install")[0]).toMatchObject({ rid: 7, onEvent: { __channel: expect.any(Number) } });
  });
});
