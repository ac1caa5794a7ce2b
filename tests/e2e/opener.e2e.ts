// The opener hands links to the system's default handler through GIO, only
// within its scope (mail, telephone, http and https links, no named program).
// The "browser" here is a desktop entry in the test's own XDG folders that
// records the URL it was started with.
import fs from "node:fs";
import path from "node:path";
import { afterAll, beforeAll, expect, test } from "vitest";
import { LodraSession, Profile, waitFor } from "./support/lodra";

let app: LodraSession;
let openedFile: string;

beforeAll(async () => {
  const profile = new Profile();
  openedFile = path.join(profile.root, "opened.txt");
  const recorder = path.join(profile.root, "record-url");
  fs.writeFileSync(recorder, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${openedFile}'\n`, { mode: 0o755 });
  const applications = path.join(profile.env.XDG_DATA_HOME, "applications");
  fs.mkdirSync(applications, { recursive: true });
  fs.writeFileSync(
    path.join(applications, "e2e-browser.desktop"),
    `[Desktop Entry]\nType=Application\nName=Recorder\nExec=${recorder} %u\n` +
      "MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;\n",
  );
  fs.writeFileSync(
    path.join(profile.env.XDG_CONFIG_HOME, "mimeapps.list"),
    "[Default Applications]\nx-scheme-handler/https=e2e-browser.desktop\nx-scheme-handler/http=e2e-browser.desktop\n" +
      "x-scheme-handler/mailto=e2e-browser.desktop\n",
  );
  app = await LodraSession.start(profile);
});
afterAll(async () => app?.stop());

const opened = () => (fs.existsSync(openedFile) ? fs.readFileSync(openedFile, "utf8").trim().split("\n") : []);

test("links in scope open in the default handler", async () => {
  expect(await app.invoke("plugin:opener|open_url", { url: "https://example.com/help?a=1&b=$(id)" })).toEqual({
    ok: true,
    value: null,
  });
  expect(await app.invoke("plugin:opener|open_url", { url: "mailto:help@example.com" })).toEqual({
    ok: true,
    value: null,
  });
  await waitFor("both links opened", () => opened().length === 2);
  expect(opened().sort()).toEqual(["https://example.com/help?a=1&b=$(id)", "mailto:help@example.com"]);
});

test("links out of scope or with a named program are refused", async () => {
  for (const [args, error] of [
    [{ url: "file:///etc/passwd" }, "Not allowed to open url file:///etc/passwd"],
    [{ url: "lodra://auth/callback" }, "Not allowed to open url lodra://auth/callback"],
    [{ url: "https://example.com", with: "firefox" }, "Not allowed to open url https://example.com with firefox"],
  ] as const) {
    expect(await app.invoke("plugin:opener|open_url", args)).toEqual({ ok: false, error });
  }
  expect(opened().length).toBe(2);
});

test("a link the person clicks goes to the opener instead of leaving the page", async () => {
  // A first start sits on the picker; the click must leave it there.
  await waitFor("the picker", async () => (await app.driver.getCurrentUrl()) === "lodra-app://localhost/picker");
  await app.driver.executeScript(`
    const link = document.createElement("a");
    link.href = "https://example.com/clicked";
    link.id = "e2e-link";
    link.textContent = "support";
    document.body.appendChild(link);`);
  await app.driver.findElement({ id: "e2e-link" }).click();
  await waitFor("the clicked link opened", () => opened().includes("https://example.com/clicked"));
  expect(await app.driver.getCurrentUrl()).toBe("lodra-app://localhost/picker");
  expect(await app.driver.findElement({ id: "e2e-link" }).isDisplayed()).toBe(true);
});
