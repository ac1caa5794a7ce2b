// The harness: starts the real lodra binary under WebKitWebDriver, each test
// with its own temporary home and XDG folders and its own D-Bus session with
// a real gnome-keyring-daemon (tests/support/with-keyring), and gives the
// tests the bridge, the log file and screenshots.
//
// The program is lodra_e2e: the same objects as lodra, linked with the
// service addresses of service_urls_e2e.cpp, which come from the LODRA_E2E_*
// variables of the test's environment (unset: no address at all), so no test
// can reach a real service and each test aims its program at its own fakes.
//
// Environment: LODRA_BINARY (default build/lodra_e2e), LODRA_E2E_ARTIFACTS
// (where screenshots are kept; default a temporary folder). DISPLAY must be
// set (scripts/test runs the suite under xvfb-run).
import { spawn, type ChildProcess } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { Capabilities, WebDriver } from "selenium-webdriver";
import http from "selenium-webdriver/http/index.js";

export const repoRoot = path.resolve(import.meta.dirname, "../../..");
export const lodraBinary = path.resolve(process.env.LODRA_BINARY ?? path.join(repoRoot, "build/lodra_e2e"));
/** The program's version, as the build wrote it beside the program. */
export const programVersion = fs.readFileSync(path.join(path.dirname(lodraBinary), "version.txt"), "utf8").trim();
export const appIdentifier = "com.lodra.finances";
export const artifactsDir =
  process.env.LODRA_E2E_ARTIFACTS ?? fs.mkdtempSync(path.join(os.tmpdir(), "lodra-e2e-artifacts-"));
fs.mkdirSync(artifactsDir, { recursive: true });

/** A loopback port nothing listens on: requests to it are refused at once. */
export const closedVehicleDatabaseUrl = "http://127.0.0.1:1/api/vehicles/";

export type Answer = { ok: true; value: unknown } | { ok: false; error: unknown };

/** A throwaway user: home and XDG folders in one temporary folder. */
export class Profile {
  readonly root = fs.mkdtempSync(path.join(os.tmpdir(), "lodra-e2e-"));
  readonly env: Record<string, string> = {
    HOME: path.join(this.root, "home"),
    XDG_DATA_HOME: path.join(this.root, "data"),
    XDG_CACHE_HOME: path.join(this.root, "cache"),
    XDG_CONFIG_HOME: path.join(this.root, "config"),
    // The start-up refresh of the vehicle catalog asks this address; a test
    // that meets the program with a fake vehicle database replaces it.
    LODRA_E2E_VEHICLE_DATABASE_URL: closedVehicleDatabaseUrl,
  };

  constructor() {
    // The folders only: the environment also carries addresses.
    for (const name of ["HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"]) {
      fs.mkdirSync(this.env[name], { recursive: true });
    }
  }

  get appDataDir(): string {
    return path.join(this.env.XDG_DATA_HOME, appIdentifier);
  }

  /** Every line of every daily log file, oldest file first. */
  logLines(): string[] {
    if (!fs.existsSync(this.appDataDir)) return [];
    return fs
      .readdirSync(this.appDataDir)
      .filter((name) => name.startsWith("lodra.log."))
      .sort()
      .flatMap((name) => fs.readFileSync(path.join(this.appDataDir, name), "utf8").split("\n"))
      .filter((line) => line.length > 0);
  }

  /** The part of each log line after "<target>: ". */
  logMessages(): string[] {
    return this.logLines().map((line) => line.replace(/^\S+\s+\w+ \S+: /, ""));
  }

  remove(): void {
    fs.rmSync(this.root, { recursive: true, force: true });
  }
}

export async function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.unref();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address() as net.AddressInfo;
      server.close(() => resolve(port));
    });
  });
}

export const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

/** How long a wait goes on before the test gives up: a deadline for a
 *  condition that never comes, not a measure of speed (speeds are the
 *  benchmarks'), so a slow or loaded machine only makes a run slower. */
export const GIVE_UP_MS = 120_000;

export async function waitFor<T>(what: string, probe: () => T | undefined | false | Promise<T | undefined | false>, timeoutMs = GIVE_UP_MS): Promise<T> {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

/** One running program, driven through WebKitWebDriver. */
export class LodraSession {
  private constructor(
    readonly profile: Profile,
    readonly driver: WebDriver,
    private readonly webDriverProcess: ChildProcess,
    readonly busAddress: string,
  ) {}

  /** Starts the program (with `extraArgs` after the automation switch). */
  static async start(profile = new Profile(), extraArgs: string[] = []): Promise<LodraSession> {
    const port = await freePort();
    const busFile = path.join(profile.root, "bus-address");
    const withKeyring = path.join(repoRoot, "tests/support/with-keyring");
    const webDriverProcess = spawn(
      withKeyring,
      ["sh", "-c", 'printf %s "$DBUS_SESSION_BUS_ADDRESS" > "$0"; exec WebKitWebDriver --port="$1"', busFile, String(port)],
      { env: { ...process.env, ...profile.env }, detached: true, stdio: ["ignore", "ignore", "pipe"] },
    );
    let webDriverErrors = "";
    webDriverProcess.stderr?.on("data", (chunk) => (webDriverErrors += chunk));

    const url = `http://127.0.0.1:${port}`;
    await waitFor(`WebKitWebDriver on port ${port} (${webDriverErrors})`, async () => {
      try {
        return (await fetch(`${url}/status`)).ok;
      } catch {
        return false;
      }
    });
    const busAddress = fs.readFileSync(busFile, "utf8");
    const capabilities = new Capabilities();
    capabilities.set("webkitgtk:browserOptions", { binary: lodraBinary, args: ["--automation", ...extraArgs] });
    const driver = await WebDriver.createSession(new http.Executor(new http.HttpClient(url)), capabilities);
    // A page script may run as long as any other wait (the driver's default is 30 s).
    await driver.manage().setTimeouts({ script: GIVE_UP_MS });
    const session = new LodraSession(profile, driver, webDriverProcess, busAddress);
    await session.waitForBridge();
    return session;
  }

  /** Waits until the page has loaded and the bridge is there. */
  async waitForBridge(): Promise<void> {
    await waitFor("the page's bridge", () =>
      this.driver.executeScript<boolean>(
        "return document.readyState === 'complete' && typeof window.__LODRA_IPC__ === 'object';",
      ),
    );
  }

  /** Calls a command through the real bridge, as the page does. */
  async invoke(command: string, args?: unknown): Promise<Answer> {
    return this.driver.executeAsyncScript<Answer>(
      `const [command, args, done] = arguments;
       window.__LODRA_IPC__.invoke(command, args ?? undefined).then(
         (value) => done({ ok: true, value }),
         (error) => done({ ok: false, error }));`,
      command,
      args ?? null,
    );
  }

  /** Waits until the page has stopped changing (500 ms without a DOM
   *  mutation, at most 10 s) and has painted twice since. */
  async settle(): Promise<void> {
    await this.driver.executeAsyncScript(`
      const done = arguments[0];
      let timer;
      const finish = () => { observer.disconnect(); requestAnimationFrame(() => requestAnimationFrame(() => done())); };
      const observer = new MutationObserver(() => { clearTimeout(timer); timer = setTimeout(finish, 500); });
      observer.observe(document, { subtree: true, childList: true, characterData: true, attributes: true });
      timer = setTimeout(finish, 500);
      setTimeout(finish, 10000);`);
  }

  /** Saves a screenshot of the page as PNG and gives back its bytes. */
  async screenshot(name: string): Promise<Buffer> {
    const png = Buffer.from(await this.driver.takeScreenshot(), "base64");
    fs.writeFileSync(path.join(artifactsDir, `${name}.png`), png);
    return png;
  }

  /** The environment a second start of the program needs to meet this one. */
  secondStartEnv(): NodeJS.ProcessEnv {
    return { ...process.env, ...this.profile.env, DBUS_SESSION_BUS_ADDRESS: this.busAddress };
  }

  async stop({ keepProfile = false } = {}): Promise<void> {
    try {
      await this.driver.quit();
    } catch {
      // The program may already be gone (a test ended it).
    }
    if (this.webDriverProcess.pid !== undefined) {
      try {
        process.kill(-this.webDriverProcess.pid, "SIGTERM");
      } catch {
        // already ended
      }
    }
    if (!keepProfile) this.profile.remove();
  }
}

/** Runs a program to its end and gives its exit status and output. */
export function runToEnd(
  command: string,
  args: string[],
  env: NodeJS.ProcessEnv,
  timeoutMs = GIVE_UP_MS,
): Promise<{ status: number | null; signal: NodeJS.Signals | null; stdout: string; stderr: string }> {
  return new Promise((resolve, reject) => {
    const child = spawn(command, args, { env, stdio: ["ignore", "pipe", "pipe"] });
    let stdout = "";
    let stderr = "";
    child.stdout.on("data", (chunk) => (stdout += chunk));
    child.stderr.on("data", (chunk) => (stderr += chunk));
    const timer = setTimeout(() => child.kill("SIGKILL"), timeoutMs);
    child.on("error", reject);
    child.on("close", (status, signal) => {
      clearTimeout(timer);
      resolve({ status, signal, stdout, stderr });
    });
  });
}
