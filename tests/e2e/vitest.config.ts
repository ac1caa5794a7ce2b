import { defineConfig } from "vitest/config";

// Every test file starts its own WebKitWebDriver, private D-Bus session and
// keyring, so files may run side by side; a few at a time keep the machine
// (and Xvfb) responsive. The time-outs are give-up deadlines above the
// longest single wait (GIVE_UP_MS in support/lodra.ts): a loaded machine
// makes a test slower, never red.
export default defineConfig({
  test: {
    include: ["**/*.e2e.ts"],
    exclude: ["node_modules/**"],
    testTimeout: 300_000,
    hookTimeout: 300_000,
    pool: "forks",
    maxWorkers: 4,
    minWorkers: 1,
  },
});
