// The sign-in listener's fixed port (127.0.0.1:52847) can serve one program
// at a time, and test files run side by side: a file whose program signs in
// holds this lock from before its first sign-in until its program has ended.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { waitFor } from "./lodra";

const lockDir = path.join(os.tmpdir(), "lodra-e2e-sign-in-port.lock");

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
    240_000,
  );
  return () => fs.rmSync(lockDir, { recursive: true, force: true });
}
