// Sign-in in the real program against a loopback sign-in service: the
// picker's button opens the "browser" (a desktop entry of the test's own XDG
// folders that follows the sign-in page with curl, landing on the loopback
// listener), the program lands on the account's cloud profile; sign-out
// returns to the picker; and the second-instance road hands a callback link
// to the running program. The listener's port 52847 is held through
// support/sign_in_port.ts while this file's program runs.
import { execFile } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { promisify } from "node:util";
import { afterAll, beforeAll, expect, test } from "vitest";
import { installBrowser } from "./support/browser";
import { FakeSignIn } from "./support/fake_sign_in";
import { LodraSession, Profile, lodraBinary, runToEnd, waitFor } from "./support/lodra";
import { filesHoldingSecrets } from "./support/secrets";
import { SIGN_IN_SETUP_MS, holdSignInPort } from "./support/sign_in_port";

let app: LodraSession;
let fake: FakeSignIn;
let releasePort: (() => void) | undefined;
let openedFile: string;
let followFile: string;

beforeAll(async () => {
  releasePort = await holdSignInPort();
  fake = await FakeSignIn.start();
  const profile = new Profile();
  profile.env.LODRA_E2E_SIGN_IN_URL = fake.url;
  profile.env.LODRA_E2E_SIGN_IN_CLIENT_ID = FakeSignIn.clientId;
  openedFile = path.join(profile.root, "opened.txt");
  followFile = path.join(profile.root, "follow");
  installBrowser(profile, `printf '%s\\n' "$1" >> '${openedFile}'\n` + `[ -e '${followFile}' ] && exec curl -sL -o /dev/null "$1"\nexit 0\n`);
  app = await LodraSession.start(profile);
}, SIGN_IN_SETUP_MS);
afterAll(async () => {
  await app?.stop();
  await fake?.close();
  releasePort?.();
});

const opened = () => (fs.existsSync(openedFile) ? fs.readFileSync(openedFile, "utf8").trim().split("\n") : []);

// The accounts of the session's entries in the test's keyring (service
// "lodra-auth"), asked of the Secret Service over D-Bus.
async function sessionEntries(): Promise<string[]> {
  const run = (args: string[]) =>
    promisify(execFile)("gdbus", ["call", "--session", "--dest", "org.freedesktop.secrets", ...args], {
      env: app.secondStartEnv(),
    });
  const { stdout } = await run([
    "--object-path", "/org/freedesktop/secrets",
    "--method", "org.freedesktop.Secret.Service.SearchItems", "{'service': 'lodra-auth'}",
  ]);
  const paths = [...stdout.matchAll(/'(\/org\/freedesktop\/secrets\/collection\/[^']+)'/g)].map((m) => m[1]);
  const accounts: string[] = [];
  for (const item of paths) {
    const attributes = await run([
      "--object-path", item,
      "--method", "org.freedesktop.DBus.Properties.Get", "org.freedesktop.Secret.Item", "Attributes",
    ]);
    const account = /'account': '([^']+)'/.exec(attributes.stdout);
    if (account) accounts.push(account[1]);
  }
  return accounts.sort();
}

test("the picker's Log in lands on the account's cloud profile, and sign-out returns to the picker", async () => {
  fs.writeFileSync(followFile, "");
  await waitFor("the picker", async () => (await app.driver.getCurrentUrl()) === "lodra-app://localhost/picker");
  const button = await waitFor("the log-in button", async () => {
    const found = await app.driver.findElements({ xpath: "//button[contains(., 'Log in with Lodra Cloud')]" });
    return found.length > 0 && (await found[0].isEnabled()) ? found[0] : undefined;
  });
  await button.click();

  await waitFor("the cloud profile", async () => {
    const active = await app.invoke("get_active_profile");
    return active.ok && (active.value as { kind: string }).kind === "cloud-linked";
  });
  expect(fake.refusals).toEqual([]);
  expect(await app.invoke("get_auth_session")).toEqual({
    ok: true,
    value: { status: "LoggedIn", email: "ada@example.com", name: "Ada Lovelace" },
  });
  const active = (await app.invoke("get_active_profile")) as { ok: true; value: { label: string } };
  expect(active.value.label).toBe("ada@example.com");
  await waitFor("the page leaves the picker", async () => (await app.driver.getCurrentUrl()) !== "lodra-app://localhost/picker");
  expect(await sessionEntries()).toEqual([
    "cognito-session-access-token-0",
    "cognito-session-expires-at-0",
    "cognito-session-id-token-0",
    "cognito-session-refresh-token-0",
  ]);

  expect(await app.invoke("sign_out")).toEqual({ ok: true, value: null });
  expect(await app.invoke("check_picker_gate")).toEqual({ ok: true, value: { needs_picker: true } });
  expect(await app.invoke("get_auth_session")).toEqual({ ok: true, value: { status: "LoggedOut" } });
  expect(await sessionEntries()).toEqual([]);

  const log = app.profile.logLines().join("\n");
  for (const secret of [...fake.issued, ...fake.codes.keys()]) expect(log).not.toContain(secret);
  expect(log).not.toContain("code_challenge=");
});

test("a second start hands the callback link over to the running program", async () => {
  fs.rmSync(followFile, { force: true });
  const before = opened().length;
  expect(await app.invoke("start_login", { entry: "SignIn" })).toEqual({ ok: true, value: null });
  const url = new URL(await waitFor("the browser asked to open", () => opened().length > before && opened().at(-1)));
  const code = fake.mintCode(url.searchParams.get("code_challenge") ?? "");
  const state = url.searchParams.get("state") ?? "";

  const second = await runToEnd(lodraBinary, [`lodra://auth/callback?code=${code}&state=${state}`], app.secondStartEnv());
  expect(second.status).toBe(0);
  await waitFor("signed in through the handed-over link", async () => {
    const session = await app.invoke("get_auth_session");
    return session.ok && (session.value as { status: string }).status === "LoggedIn";
  });
  expect(fake.refusals).toEqual([]);
  expect(app.profile.logMessages()).toContain(
    "Deep link received (source=on_open_url): lodra://auth/callback [code=true, state=true, error=false]",
  );
  expect(app.profile.logLines().join("\n")).not.toContain(code);
  expect(await app.invoke("sign_out")).toEqual({ ok: true, value: null });
});

test("no token, code or verifier of either sign-in is left in any file the program wrote", async () => {
  expect(fake.issued.length).toBeGreaterThanOrEqual(6);
  expect(fake.seen.length).toBeGreaterThanOrEqual(4);
  // The web view writes its storage lazily; quitting flushes it.
  await app.stop({ keepProfile: true });
  try {
    expect(filesHoldingSecrets(app.profile.root, [...fake.issued, ...fake.seen])).toEqual([]);
  } finally {
    app.profile.remove();
  }
});
