// Commands through the real bridge: replies resolve with the value, failures
// reject with the AppError object, and refusals and unknown names answer with
// their exact texts, also for calls from another origin or another window.
import { afterAll, beforeAll, expect, test } from "vitest";
import { LodraSession, programVersion } from "./support/lodra";

let app: LodraSession;
beforeAll(async () => {
  app = await LodraSession.start();
});
afterAll(async () => app?.stop());

test("a command resolves with its reply", async () => {
  expect(await app.invoke("check_onboarding_status", {})).toEqual({
    ok: true,
    value: { needs_onboarding: true, setup_incomplete: false },
  });
  expect(await app.invoke("plugin:app|version")).toEqual({ ok: true, value: programVersion });
  expect(await app.invoke("plugin:app|identifier")).toEqual({ ok: true, value: "com.lodra.finances" });
});

test("a failing command rejects with the AppError object", async () => {
  const answer = await app.invoke("select_dataset", { dataset_id: "no-such-profile" });
  expect(answer.ok).toBe(false);
  expect(answer).toMatchObject({ error: { type: "validation", field: "dataset_id" } });
  expect((answer as { error: { message: string } }).error.message).toContain("no-such-profile");
});

test("argument refusals, unknown and unlisted commands answer with their exact texts", async () => {
  expect(await app.invoke("no_such_command", {})).toEqual({ ok: false, error: "Command no_such_command not found" });
  expect(await app.invoke("plugin:window|set_title", { title: "x" })).toEqual({
    ok: false,
    error: "Command plugin:window|set_title not allowed by ACL",
  });
  expect(await app.invoke("plugin:opener|open_path", { path: "/" })).toEqual({
    ok: false,
    error: "Command plugin:opener|open_path not allowed by ACL",
  });
  expect(await app.invoke("plugin:dialog", {})).toEqual({ ok: false, error: "Command plugin:dialog not allowed by ACL" });
  expect(await app.invoke("plugin:menu|new", {})).toEqual({ ok: false, error: "Command new not found" });
  expect(await app.invoke("plugin:opener|open_url", { url: "ftp://example.com" })).toEqual({
    ok: false,
    error: "Not allowed to open url ftp://example.com",
  });
  expect(await app.invoke("plugin:opener|open_url", {})).toEqual({
    ok: false,
    error: "command open_url missing required key url",
  });
  // The window's title did not change.
  expect(await app.invoke("plugin:window|title")).toEqual({ ok: true, value: "Lodra" });
});

test("the bridge cannot be replaced by the page", async () => {
  const replaced = await app.driver.executeScript<boolean>(`
    try { window.__LODRA_IPC__ = { invoke: () => Promise.resolve("fake") }; } catch (e) {}
    return window.__LODRA_IPC__.invoke.toString().includes("fake");`);
  expect(replaced).toBe(false);
});

test("calls from another window are refused for shell commands", async () => {
  const main = await app.driver.getWindowHandle();
  await app.driver.switchTo().newWindow("window");
  try {
    await app.waitForBridge();
    expect(await app.invoke("plugin:app|version")).toEqual({
      ok: false,
      error: "Command plugin:app|version not allowed by ACL",
    });
    // The program's own commands are not gated by window, only by origin.
    expect((await app.invoke("check_onboarding_status", {})).ok).toBe(true);
  } finally {
    await app.driver.close();
    await app.driver.switchTo().window(main);
  }
  expect(await app.invoke("plugin:app|version")).toEqual({ ok: true, value: programVersion });
});

test("calls from another origin are refused, own commands included", async () => {
  await app.driver.get("about:blank");
  expect(await app.driver.getCurrentUrl()).toBe("about:blank");
  expect(await app.invoke("check_onboarding_status", {})).toEqual({
    ok: false,
    error: "Command check_onboarding_status not allowed by ACL",
  });
  expect(await app.invoke("plugin:app|version")).toEqual({
    ok: false,
    error: "Command plugin:app|version not allowed by ACL",
  });
  await app.driver.get("lodra-app://localhost/");
  await app.waitForBridge();
  expect((await app.invoke("check_onboarding_status", {})).ok).toBe(true);
});
