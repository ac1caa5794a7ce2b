// Start and end of the process: a fatal start-up error keeps exit status 101
// and its stderr text, and shows an error dialog when there is a display; a
// restart asked for by the page starts the program afresh.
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

// Runs on a display of its own, so no other test's window takes the keyboard
// focus from the dialog: start the program, wait for its dialog, note the
// stderr text, answer the dialog with Escape, then report the exit status.
const fatalDialogScenario = `
  "$LODRA" 2> "$ERR" &
  pid=$!
  dialog=$(timeout 20 xdotool search --sync --onlyvisible --pid "$pid" --name '^Lodra$' | head -1)
  [ -n "$dialog" ] || { echo "no dialog"; kill -9 "$pid"; exit 1; }
  echo "dialog shown; running: $(kill -0 "$pid" 2>/dev/null && echo yes || echo no)"
  xwininfo -root -tree | grep -c '"Lodra": ("com.lodra.finances"'
  for attempt in 1 2 3 4 5 6 7 8 9 10; do
    xdotool windowfocus "$dialog" key --window "$dialog" Escape 2>/dev/null || true
    sleep 0.3
    kill -0 "$pid" 2>/dev/null || break
  done
  wait "$pid"
  echo "exit $?"
`;

test("a fatal start-up error is written to stderr, shown in a dialog, and ends with 101", async () => {
  const profile = new Profile();
  try {
    // The data folder cannot be created below a regular file.
    const blocked = path.join(profile.root, "not-a-folder");
    fs.writeFileSync(blocked, "");
    const stderrFile = path.join(profile.root, "stderr.txt");
    const run = await runToEnd("xvfb-run", ["-a", "bash", "-c", fatalDialogScenario], {
      ...process.env,
      ...profile.env,
      ...noBus,
      XDG_DATA_HOME: blocked,
      LODRA: lodraBinary,
      ERR: stderrFile,
    }, 40_000);
    expect(run.stdout.trim().split("\n")).toEqual(["dialog shown; running: yes", "1", "exit 101"]);
    expect(fs.readFileSync(stderrFile, "utf8")).toBe("failed to create app data dir: Not a directory\n");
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
