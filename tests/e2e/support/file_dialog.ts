// Answers the real GTK "Open" dialog of a running program with xdotool.
import { execFile } from "node:child_process";
import fs from "node:fs";
import { promisify } from "node:util";
import type { LodraSession } from "./lodra";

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

/**
 * Answers the program's "Open" dialog: the path typed into its location
 * field and Return, or Escape. Other tests' windows share the display, so the
 * dialog is found by the program's process, keys are typed only while it has
 * the keyboard, and the answer is repeated until the dialog has gone.
 */
export async function answerFileDialog(app: LodraSession, answer: { path: string } | "cancel"): Promise<void> {
  const script = `
    dialog=$(timeout 20 xdotool search --all --sync --onlyvisible --pid "$PID" --name '^Open$' | head -1)
    [ -n "$dialog" ] || { echo "no dialog"; exit 1; }
    for attempt in $(seq 1 20); do
      xdotool mousemove --window "$dialog" 20 20 2>/dev/null
      xdotool windowfocus --sync "$dialog" 2>/dev/null
      sleep 0.2
      focused=$(xdotool getwindowfocus 2>/dev/null)
      [ "$focused" = "$dialog" ] || continue
      if [ -z "$ANSWER" ]; then
        xdotool key Escape
      else
        xdotool key ctrl+l; sleep 0.2
        xdotool type --delay 5 "$ANSWER"; sleep 0.2
        xdotool key Return
      fi
      sleep 0.7
      [ -z "$(xdotool search --all --onlyvisible --pid "$PID" --name '^Open$')" ] && exit 0
    done
    echo "the dialog stayed open"; exit 1`;
  await promisify(execFile)("bash", ["-c", script], {
    env: { ...process.env, PID: programPid(app), ANSWER: answer === "cancel" ? "" : answer.path },
  });
}
