import { defineConfig } from "vitest/config";

// Every test file starts its own WebKitWebDriver, private D-Bus session and
// keyring, so files may run side by side; a few at a time keep the machine
// (and Xvfb) responsive.
export default defineConfig({
  test: {
    include: ["**/*.e2e.ts"],
    exclude: ["node_modules/**"],
    testTimeout: 60_000,
    hookTimeout: 60_000,
    pool: "forks",
    maxWorkers: 4,
    minWorkers: 1,
  },
});
