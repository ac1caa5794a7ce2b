// The test display's native parts: GTK dialogs (files, start-up errors)
// answered with xdotool, and the clipboard held by xclip.
//
// Test files run side by side on one Xvfb display, which has no window
// manager: the keyboard goes where the last XSetInputFocus sent it, xdotool
// types into whatever has it, and the clipboard has one owner. So whatever
// gives a dialog the keyboard and types, or owns the clipboard, holds the
// display's lock meanwhile: an flock on a file named after the display,
// which the kernel releases if the holder dies, so a crashed test never
// blocks the rest of the run. A dialog is opened, answered and gone under one
// hold of the lock, and its keys are typed only while its own window (found
// by the program's process and the dialog's title) has the keyboard. (Windows
// that appear were not seen to take the keyboard here: right after a dialog
// appears no window has it; so starting programs go without the lock.)
import { execFile, spawn, type ChildProcess } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { promisify } from "node:util";
import type { LodraSession } from "./lodra";

const displayLock = path.join(os.tmpdir(), `lodra-e2e-display-${(process.env.DISPLAY ?? "none").replace(/\W/g, "_")}.lock`);

/** Takes the display's lock (waiting up to five minutes); gives back its release. */
export async function holdDisplay(): Promise<() => Promise<void>> {
  // flock keeps the lock while its child runs; the child waits for its input
  // to close, which the release does (and the end of this process would).
  const holder = spawn("flock", ["-w", "300", displayLock, "sh", "-c", "echo held; exec cat >/dev/null"], {
    stdio: ["pipe", "pipe", "inherit"],
  });
  await new Promise<void>((resolve, reject) => {
    holder.stdout.once("data", () => resolve());
    holder.once("exit", (code) => reject(new Error(`the display's lock was not taken (flock ended with ${code})`)));
  });
  return () =>
    new Promise<void>((resolve) => {
      holder.once("exit", () => resolve());
      holder.stdin.end();
    });
}

/** Runs `work` while holding the display's lock (not reentrant: `work` must not start a session or take it again). */
export async function withDisplay<T>(work: () => Promise<T>): Promise<T> {
  const release = await holdDisplay();
  try {
    return await work();
  } finally {
    await release();
  }
}

/** The process id of a session's program: the lodra_e2e whose environment names the profile's data folder. */
export function programPid(app: LodraSession): string {
  const marker = `XDG_DATA_HOME=${app.profile.env.XDG_DATA_HOME}\0`;
  for (const pid of fs.readdirSync("/proc").filter((name) => /^\d+$/.test(name))) {
    try {
      const command = fs.readFileSync(`/proc/${pid}/cmdline`, "utf8");
      if (command.includes("lodra_e2e") && `${fs.readFileSync(`/proc/${pid}/environ`, "utf8")}\0`.includes(marker)) return pid;
    } catch {
      // ended meanwhile, or not ours to read
    }
  }
  throw new Error("the program's process was not found");
}

export type DialogAnswer = { path: string } | "cancel";

/** The titles of a program's windows on show (a GTK program also keeps hidden ones). */
export async function shownWindows(pid: string): Promise<string[]> {
  const { stdout } = await promisify(execFile)("bash", [
    "-c",
    'for w in $(xdotool search --all --onlyvisible --pid "$0" "" 2>/dev/null); do xdotool getwindowname "$w"; done',
    pid,
  ]);
  return stdout.split("\n").filter((title) => title !== "");
}

/**
 * Answers a dialog of the program `pid` whose title matches `title` (an
 * extended regular expression): for a file dialog, the path typed into its
 * location (or name) field and Return; else Escape. The caller holds the
 * display's lock. Keys go only to the dialog's own window: it is given the
 * keyboard by its X id and checked to have it before each key; the answer is
 * repeated until the dialog has gone.
 */
export async function answerDialog(pid: string, title: string, answer: DialogAnswer): Promise<void> {
  const script = `
    # Searched again until found: a search dies on an X error when another
    # test's window goes while it walks the tree.
    dialog=""
    for look in $(seq 1 200); do
      dialog=$(xdotool search --all --onlyvisible --pid "$PID" --name "$TITLE" 2>/dev/null | head -1)
      [ -n "$dialog" ] && break
      sleep 0.2
    done
    [ -n "$dialog" ] || { echo "no dialog"; exit 1; }
    has_keyboard() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$dialog" ]; }
    # Asked of the one window: a search of the whole tree can come back empty
    # while other tests' windows come and go, which would pass for "gone".
    gone() { ! xwininfo -id "$dialog" 2>/dev/null | grep -q "Map State: IsViewable"; }
    for attempt in $(seq 1 20); do
      # A loaded display may take its time to close the dialog after an answer.
      gone && exit 0
      xdotool mousemove --window "$dialog" 20 20 2>/dev/null
      xdotool windowfocus --sync "$dialog" 2>/dev/null
      sleep 0.2
      has_keyboard || continue
      if [ -z "$ANSWER" ]; then
        xdotool key Escape
      else
        # "Save" starts in its name field, which takes a whole path; in "Open" a
        # typed "/" opens the location field. Ctrl+A first, so that a field
        # left holding an earlier try is typed over. (Not Ctrl+L: it hides a
        # location field that has the keyboard, so a second try would undo it.)
        xdotool key ctrl+a
        xdotool type --delay 5 "$ANSWER"; sleep 0.2
        has_keyboard || continue
        xdotool key Return
      fi
      for wait in $(seq 1 15); do
        sleep 0.2
        gone && exit 0
      done
    done
    focused=$(xdotool getwindowfocus 2>/dev/null)
    echo "the dialog $dialog stayed open; the keyboard is with $focused ($(xdotool getwindowname "$focused" 2>/dev/null)," \
      "process $(xdotool getwindowpid "$focused" 2>/dev/null)); the program's windows: $(for w in $(xdotool search --all --onlyvisible --pid "$PID" ''); do printf '%s "%s" ' "$w" "$(xdotool getwindowname "$w")"; done)"
    exit 1`;
  try {
    await promisify(execFile)("bash", ["-c", script], {
      env: { ...process.env, PID: pid, TITLE: title, ANSWER: answer === "cancel" ? "" : answer.path },
    });
  } catch (error) {
    const { stdout, stderr } = error as { stdout?: string; stderr?: string };
    throw new Error(`the dialog "${title}" was not answered: ${stdout ?? ""}${stderr ?? ""}`.trim());
  }
}

/** Answers the session's open "Open" or "Save" dialog (the caller holds the display's lock). */
const answerOpenDialog = (app: LodraSession, answer: DialogAnswer) => answerDialog(programPid(app), "^(Open|Save)$", answer);

/**
 * Opens a file dialog with `open` (a click, a key, a command) and answers it,
 * all under the display's lock, so no other test's dialog or window takes the
 * keyboard meanwhile. Gives back what `open` gave.
 */
export async function throughFileDialog<T>(app: LodraSession, open: () => Promise<T>, answer: DialogAnswer): Promise<T> {
  return withDisplay(async () => {
    const opened = open();
    // `open` may be a command that only answers once the dialog has.
    const [value] = await Promise.all([opened, answerOpenDialog(app, answer)]);
    return value;
  });
}

/**
 * Answers a dialog that is already open, under the display's lock. Prefer
 * throughFileDialog: a dialog opened outside the lock may have taken the
 * keyboard from another test's dialog.
 */
export async function answerFileDialog(app: LodraSession, answer: DialogAnswer): Promise<void> {
  await withDisplay(() => answerOpenDialog(app, answer));
}

/** Holds `bytes` as the display's clipboard, as `type`, while `work` runs (under the display's lock). */
export async function withClipboard<T>(bytes: Buffer, type: string, work: () => Promise<T>): Promise<T> {
  return withDisplay(async () => {
    const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), "lodra-e2e-clipboard-")), "content");
    fs.writeFileSync(file, bytes);
    // -quiet keeps xclip in the foreground, serving the clipboard until it is ended.
    const owner: ChildProcess = spawn("xclip", ["-quiet", "-selection", "clipboard", "-t", type, "-i", file], { stdio: "ignore" });
    try {
      await promisify(execFile)("bash", [
        "-c",
        'for i in $(seq 1 100); do xclip -o -selection clipboard -t TARGETS 2>/dev/null | grep -qx "$0" && exit 0; sleep 0.05; done; exit 1',
        type,
      ]);
      return await work();
    } finally {
      if (owner.exitCode === null && owner.signalCode === null) {
        const ended = new Promise((resolve) => owner.once("exit", resolve));
        owner.kill();
        await ended;
      }
      fs.rmSync(path.dirname(file), { recursive: true, force: true });
    }
  });
}
