// Start and end of the process: a fatal start-up error keeps exit status 101
// and its stderr text, and shows an error dialog when there is a display; a
// restart asked for by the page starts the program afresh.
import { spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { expect, test } from "vitest";
import { LodraSession, Profile, lodraBinary, runToEnd, waitFor } from "./support/lodra";

// No session bus: the program starts as the only instance.
const noBus = { DBUS_SESSION_BUS_ADDRESS: "disabled:", NO_AT_BRIDGE: "1" };

test("without a display the program ends with 101 and says why", async () => {
  const profile = new Profile();
  try {
    const env = { ...process.env, ...profile.env, ...noBus };
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    const run = await runToEnd(lodraBinary, [], env);
    expect(run.status).toBe(101);
    expect(run.stderr).toBe("error while running the application: cannot open display\n");
  } finally {
    profile.remove();
  }
});

test("a fatal start-up error is written to stderr, shown in a dialog, and ends with 101", async () => {
  const profile = new Profile();
  try {
    // The data folder cannot be created below a regular file.
    const blocked = path.join(profile.root, "not-a-folder");
    fs.writeFileSync(blocked, "");
    const child = spawn(lodraBinary, [], {
      env: { ...process.env, ...profile.env, ...noBus, XDG_DATA_HOME: blocked },
      stdio: ["ignore", "pipe", "pipe"],
    });
    let stderr = "";
    child.stderr.on("data", (chunk) => (stderr += chunk));
    const exited = new Promise<number | null>((resolve) => child.on("close", (status) => resolve(status)));

    await waitFor("the fatal text", () => stderr.includes("\n"));
    expect(stderr).toBe("failed to create app data dir: Not a directory\n");
    // The dialog is up and the process waits for it.
    const found = await runToEnd("xdotool", ["search", "--sync", "--onlyvisible", "--name", "^Lodra$"], process.env);
    const dialog = found.stdout.trim().split("\n")[0];
    expect(dialog).toMatch(/^\d+$/);
    expect(child.exitCode).toBeNull();
    const tree = await runToEnd("xwininfo", ["-root", "-tree"], process.env);
    expect(tree.stdout).toMatch(/"Lodra": \("com\.lodra\.finances"/);

    await runToEnd("xdotool", ["windowfocus", "--sync", dialog, "key", "Escape"], process.env);
    expect(await exited).toBe(101);
  } finally {
    profile.remove();
  }
});

test("a restart asked for by the page starts the program again", async () => {
  const app = await LodraSession.start();
  try {
    expect(await app.driver.executeScript("return 1")).toBe(1);
    await app.driver.executeScript("window.__LODRA_IPC__.invoke('plugin:process|restart', {});");
    await waitFor(
      "the second start-up",
      () => app.profile.logMessages().filter((m) => m === "Lodra started, database initialized").length === 2,
    );
    // The new process owns the instance: a further start is handed over to it.
    await waitFor("the new instance on the bus", async () => {
      const second = await runToEnd(lodraBinary, [], app.secondStartEnv());
      return (
        second.status === 0 &&
        app.profile.logMessages().some((m) => m.startsWith("Second instance intercepted (1 argv entries)"))
      );
    });
  } finally {
    await app.stop();
  }
});
