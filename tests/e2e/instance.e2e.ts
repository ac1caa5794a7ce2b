// One instance per user session: a second start hands its arguments to the
// running program and exits 0; links of the "lodra:" scheme reach the sign-in
// seam (logged without query values), whether the program was started with
// one or the desktop opens one later through the registered handler.
import fs from "node:fs";
import path from "node:path";
import { afterAll, beforeAll, expect, test } from "vitest";
import { LodraSession, Profile, lodraBinary, programVersion, runToEnd, waitFor } from "./support/lodra";

let app: LodraSession;
beforeAll(async () => {
  app = await LodraSession.start();
});
afterAll(async () => app?.stop());

test("a second start exits 0; the first logs it and forwards the link", async () => {
  const second = await runToEnd(lodraBinary, ["lodra://auth/callback?code=SECRET-CODE&state=abc"], app.secondStartEnv());
  expect(second.status).toBe(0);

  const lines = await waitFor("the hand-over in the log", () => {
    const messages = app.profile.logMessages();
    return messages.some((m) => m.startsWith("Second instance intercepted (")) ? messages : undefined;
  });
  const received = lines.indexOf(
    "Deep link received (source=on_open_url): lodra://auth/callback [code=true, state=true, error=false]",
  );
  const intercepted = lines.indexOf("Second instance intercepted (2 argv entries); focusing main window");
  expect(received).toBeGreaterThanOrEqual(0);
  expect(intercepted).toBeGreaterThan(received);
  expect(app.profile.logLines().join("\n")).not.toContain("SECRET-CODE");
  // Still one window, still answering.
  expect(await app.invoke("plugin:window|get_all_windows")).toEqual({ ok: true, value: ["main"] });
  expect(await app.invoke("plugin:app|version")).toEqual({ ok: true, value: programVersion });
});

test("the program registers itself as the lodra: handler and the desktop's open reaches it", async () => {
  const entry = path.join(app.profile.env.XDG_DATA_HOME, "applications", "com.lodra.finances.desktop");
  const text = await waitFor("the desktop entry", () => fs.existsSync(entry) && fs.readFileSync(entry, "utf8"));
  expect(text).toContain("MimeType=x-scheme-handler/lodra;\n");
  expect(text).toContain(`Exec=${lodraBinary} %u\n`);
  const defaults = fs.readFileSync(path.join(app.profile.env.XDG_CONFIG_HOME, "mimeapps.list"), "utf8");
  expect(defaults).toContain("x-scheme-handler/lodra=com.lodra.finances.desktop");

  const opened = await runToEnd("gio", ["open", "lodra://auth/callback?error=access_denied"], app.secondStartEnv());
  expect(opened.status).toBe(0);
  await waitFor("the link opened by the desktop", () =>
    app.profile
      .logMessages()
      .includes("Deep link received (source=on_open_url): lodra://auth/callback [code=false, state=false, error=true]"),
  );
});

test("a link the program was started with is handled as cold_start", async () => {
  const profile = new Profile();
  const started = await LodraSession.start(profile, ["lodra://auth/callback/?code=FIRST"]);
  try {
    expect(await started.invoke("plugin:deep-link|get_current")).toEqual({
      ok: true,
      value: ["lodra://auth/callback/?code=FIRST"],
    });
    const messages = profile.logMessages();
    expect(messages).toContain(
      "Deep link received (source=cold_start): lodra://auth/callback/ [code=true, state=false, error=false]",
    );
    expect(messages.indexOf("Lodra started, database initialized")).toBeLessThan(
      messages.findIndex((m) => m.includes("source=cold_start")),
    );
  } finally {
    await started.stop();
  }
  expect(await app.invoke("plugin:deep-link|get_current")).toEqual({ ok: true, value: null });
});
