// The "system browser" of a test's program: a shell script registered as the
// default handler of http(s) links in the test's own XDG folders, so the
// program's "open in browser" runs it instead of a real browser.
import fs from "node:fs";
import path from "node:path";
import type { Profile } from "./lodra";

/** Installs `body` (a shell script; "$1" is the link) as the profile's browser. */
export function installBrowser(profile: Profile, body: string): void {
  const browser = path.join(profile.root, "browser");
  fs.writeFileSync(browser, `#!/bin/sh\n${body}`, { mode: 0o755 });
  const applications = path.join(profile.env.XDG_DATA_HOME, "applications");
  fs.mkdirSync(applications, { recursive: true });
  fs.writeFileSync(
    path.join(applications, "e2e-browser.desktop"),
    `[Desktop Entry]\nType=Application\nName=Browser\nExec=${browser} %u\nMimeType=x-scheme-handler/http;\n`,
  );
  fs.writeFileSync(
    path.join(profile.env.XDG_CONFIG_HOME, "mimeapps.list"),
    "[Default Applications]\nx-scheme-handler/http=e2e-browser.desktop\nx-scheme-handler/https=e2e-browser.desktop\n",
  );
}
