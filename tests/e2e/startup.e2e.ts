// Start and end of the process: a fatal start-up error keeps exit status 101
// and its stderr text, and shows an error dialog when there is a display; a
// restart asked for by the page starts the program afresh.
import { spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { expect, test } from "vitest";
import { answerDialog, shownWindows, withDisplay } from "./support/file_dialog";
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
    const program = spawn(lodraBinary, [], {
      env: { ...process.env, ...profile.env, ...noBus, XDG_DATA_HOME: blocked },
      stdio: ["ignore", "ignore", "pipe"],
    });
    let stderr = "";
    program.stderr.on("data", (chunk) => (stderr += chunk));
    const ended = new Promise<number | null>((resolve) => program.once("exit", (status) => resolve(status)));
    const pid = String(program.pid);
    try {
      // The dialog is met and answered under the display's lock, as every
      // dialog of the run is, so no other test's window takes its keyboard.
      await withDisplay(async () => {
        // The dialog alone, while the program waits for it: no main window.
        const shown = await waitFor("the error dialog", async () => {
          const titles = await shownWindows(pid);
          return titles.length > 0 && titles;
        });
        expect(shown).toEqual(["Lodra"]);
        expect(program.exitCode).toBeNull();
        await answerDialog(pid, "^Lodra$", "cancel");
      });
      expect(await ended).toBe(101);
      expect(stderr).toBe("failed to create app data dir: Not a directory\n");
    } finally {
      if (program.exitCode === null) program.kill("SIGKILL");
    }
  } finally {
    profile.remove();
  }
});

test("a fatal start-up error under automation ends with 101 at once, with no dialog to wait for", async () => {
  const profile = new Profile();
  try {
    const blocked = path.join(profile.root, "not-a-folder");
    fs.writeFileSync(blocked, "");
    const run = await runToEnd(lodraBinary, ["--automation"], { ...process.env, ...profile.env, ...noBus, XDG_DATA_HOME: blocked });
    expect(run.status).toBe(101);
    expect(run.stderr).toBe("failed to create app data dir: Not a directory\n");
  } finally {
    profile.remove();
  }
});

test("a restart asked for by the page starts the program again", async () => {
  const app = await LodraSession.start();
  try {
    expect(await app.driver.executeScript("return 1")).toBe(1);
    // The process is replaced while the automation client waits for the answer.
    await app.driver
      .executeScript("window.__LODRA_IPC__.invoke('plugin:process|restart', {});")
      .catch(() => undefined);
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
