// The sign-in listener's fixed port (127.0.0.1:52847) can serve one program
// at a time, and test files run side by side: a file whose program signs in
// holds this lock from before its first sign-in until its program has ended.
// A program told to quit may still hold the listener for a moment, so the
// lock counts as taken only once nothing listens on the port any more.
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { waitFor } from "./lodra";

const lockDir = path.join(os.tmpdir(), "lodra-e2e-sign-in-port.lock");
const signInPort = 52847;

/** How long a file waits for the lock: the other files that sign in may each
 *  hold it for all their tests, which a loaded machine stretches. */
const LOCK_WAIT_MS = 900_000;
/** The give-up deadline of a set-up that takes the lock. */
export const SIGN_IN_SETUP_MS = LOCK_WAIT_MS + 300_000;

/** Whether a connection to the listener's port is refused (nobody listens there). */
function portRefused(): Promise<boolean> {
  return new Promise((resolve) => {
    const socket = net.connect(signInPort, "127.0.0.1");
    socket.once("connect", () => {
      socket.destroy();
      resolve(false);
    });
    socket.once("error", () => resolve(true));
  });
}

export async function holdSignInPort(): Promise<() => void> {
  await waitFor(
    "the sign-in port's lock",
    () => {
      try {
        fs.mkdirSync(lockDir);
        return true;
      } catch {
        return false;
      }
    },
    LOCK_WAIT_MS,
  );
  const release = () => fs.rmSync(lockDir, { recursive: true, force: true });
  try {
    await waitFor("the previous program's sign-in listener gone", portRefused);
  } catch (error) {
    release();
    throw error;
  }
  return release;
}
