// The window and its page: the window "main" titled "Lodra" at 1280 x 800
// with a 1024 x 680 minimum, the embedded page served from the asset
// origin with its security policy, navigation kept on that origin, routes
// reloading into the entry page, local storage kept across starts, and a
// screenshot that shows the page. A first start with no profile chosen yet
// lands on the picker, which the page only reaches by asking the core.
import fs from "node:fs";
import path from "node:path";
import { By } from "selenium-webdriver";
import { afterAll, beforeAll, expect, test } from "vitest";
import { LodraSession, Profile, programVersion, waitFor } from "./support/lodra";
import { countColour, countColours, decodePng } from "./support/png";

const origin = "lodra-app://localhost";
const pickerUrl = `${origin}/picker`;

let app: LodraSession;
beforeAll(async () => {
  app = await LodraSession.start();
});
afterAll(async () => app?.stop());

type Size = { width: number; height: number };

async function innerSize(session: LodraSession): Promise<Size> {
  const answer = await session.invoke("plugin:window|inner_size");
  if (!answer.ok) throw new Error(`inner_size failed: ${JSON.stringify(answer.error)}`);
  return answer.value as Size;
}

/** Asks for a window size and waits until the window has it. */
async function resizeTo(session: LodraSession, size: Size): Promise<void> {
  await session.driver.manage().window().setRect(size);
  await waitFor(`the window at ${size.width} x ${size.height}`, async () => {
    const current = await innerSize(session);
    return current.width === size.width && current.height === size.height;
  });
}

/** Waits until the page's router has settled on the picker and it shows. */
async function pickerShown(session: LodraSession): Promise<void> {
  await waitFor("the picker", async () => (await session.driver.getCurrentUrl()) === pickerUrl);
  await waitFor("the picker's welcome", async () =>
    (await session.driver.findElement(By.css("body")).getText()).includes("Welcome to"),
  );
}

test("the window is main, titled Lodra, 1280 x 800 and no smaller than 1024 x 680", async () => {
  expect(await app.invoke("plugin:window|title")).toEqual({ ok: true, value: "Lodra" });
  expect(await app.invoke("plugin:window|inner_size")).toEqual({ ok: true, value: { width: 1280, height: 800 } });
  expect(await app.invoke("plugin:window|get_all_windows")).toEqual({ ok: true, value: ["main"] });
  expect(await app.invoke("plugin:window|is_resizable")).toEqual({ ok: true, value: true });

  // Asked for less than its minimum, the window shrinks to the minimum and
  // no further: wait for the resize to happen, then read where it ended.
  await app.driver.manage().window().setRect({ width: 800, height: 500 });
  const shrunk = await waitFor("the window to shrink", async () => {
    const size = await innerSize(app);
    return size.width < 1280 && size.height < 800 && size;
  });
  expect(shrunk).toEqual({ width: 1024, height: 680 });

  await resizeTo(app, { width: 1600, height: 1000 });
  await resizeTo(app, { width: 1280, height: 800 });
});

test("the page comes from the asset origin and reaches the core through the bridge", async () => {
  // The picker gate is the core's answer to check_picker_gate, asked for
  // through the bridge before the first route is shown.
  await pickerShown(app);
  expect(await app.driver.getCurrentUrl()).toBe(pickerUrl);
  expect(await app.driver.executeScript("return location.origin")).toBe(origin);
  expect(await app.invoke("check_picker_gate", {})).toMatchObject({ ok: true, value: { needs_picker: true } });
  expect(await app.invoke("plugin:app|version")).toEqual({ ok: true, value: programVersion });
});

test("a screenshot shows the page", async () => {
  await resizeTo(app, { width: 1280, height: 800 });
  await pickerShown(app);
  await app.settle();
  // The colour the page paints behind everything, as the page itself sees it.
  const background = await app.driver.executeScript<string>(`
    for (let element = document.elementFromPoint(2, 2); element; element = element.parentElement) {
      const [r, g, b, a = 1] = getComputedStyle(element).backgroundColor.match(/[\\d.]+/g).map(Number);
      if (a === 1) return "#" + [r, g, b].map((c) => c.toString(16).padStart(2, "0")).join("");
    }
    return "#ffffff";`);
  const image = decodePng(await app.screenshot("main-window"));
  expect(image.width).toBe(1280);
  expect(image.height).toBe(800);
  // The page's background fills most of the window, and the picker's text
  // and pictures are drawn on it.
  expect(countColour(image, background)).toBeGreaterThan(1280 * 800 * 0.5);
  expect(countColours(image)).toBeGreaterThan(10);
});

test("asset responses carry a policy that refuses inline scripts", async () => {
  const outcome = await app.driver.executeAsyncScript<{ ran: boolean; violated: string }>(`
    const done = arguments[0];
    let violated = "";
    document.addEventListener("securitypolicyviolation", (e) => { violated = e.violatedDirective; });
    window.__inlineRan = false;
    const script = document.createElement("script");
    script.textContent = "window.__inlineRan = true;";
    document.head.appendChild(script);
    setTimeout(() => done({ ran: window.__inlineRan, violated }), 200);`);
  expect(outcome.ran).toBe(false);
  expect(outcome.violated).toMatch(/^script-src/);
});

test("the asset protocol answers every route with the entry page and unknown paths never escape the table", async () => {
  // The build names its files by content, so the entry page says where they are.
  const files = await app.driver.executeScript<{ script: string; style: string; icon: string }>(`
    const pathOf = (selector, attribute) => new URL(document.querySelector(selector)[attribute]).pathname;
    return { script: pathOf("script[type=module]", "src"), style: pathOf("link[rel=stylesheet]", "href"),
             icon: pathOf("link[rel=icon]", "href") };`);
  expect(files.script).toMatch(/^\/assets\/.+\.js$/);
  expect(files.style).toMatch(/^\/assets\/.+\.css$/);
  const paths = ["/", "/index.html", files.script, files.style, files.icon, "/wealth/projects",
                 "/%2e%2e/%2e%2e/etc/passwd", "/assets/..%2F..%2Fetc%2Fpasswd"];
  const answers = await app.driver.executeAsyncScript<Array<[string, number, string, string]>>(`
    const [paths, done] = arguments;
    Promise.all(paths.map((p) => fetch(p).then(async (r) => [p, r.status, r.headers.get("content-type"),
      (await r.text()).slice(0, 15).toLowerCase()]))).then(done, (e) => done(String(e)));`, paths);
  const byPath = Object.fromEntries(answers.map(([p, status, type, start]) => [p, { status, type, start }]));
  expect(byPath["/"]).toEqual({ status: 200, type: "text/html", start: "<!doctype html>" });
  expect(byPath["/index.html"]).toEqual(byPath["/"]);
  expect(byPath["/wealth/projects"]).toEqual(byPath["/"]);
  expect(byPath["/%2e%2e/%2e%2e/etc/passwd"]).toEqual(byPath["/"]);
  expect(byPath["/assets/..%2F..%2Fetc%2Fpasswd"]).toEqual(byPath["/"]);
  expect(byPath[files.script]).toMatchObject({ status: 200, type: "text/javascript" });
  expect(byPath[files.style]).toMatchObject({ status: 200, type: "text/css" });
  expect(byPath[files.icon]).toMatchObject({ status: 200, type: "image/svg+xml" });
});

test("reloading on a deep route shows the entry page with the bridge", async () => {
  await app.driver.get(`${origin}/wealth/projects`);
  await app.waitForBridge();
  // The entry page was served for the deep route: its router ran there and,
  // with no profile chosen yet, the core's gate sent it on to the picker.
  await pickerShown(app);
  expect(await app.invoke("plugin:app|version")).toEqual({ ok: true, value: programVersion });
  await app.driver.get(`${origin}/`);
  await app.waitForBridge();
  await pickerShown(app);
});

test("navigation away from the asset origin is blocked", async () => {
  await pickerShown(app);
  // Who refuses: the shell's navigation policy (it logs each refusal), or the
  // web engine itself, which never asks the shell about a local file.
  const targets: Array<{ url: string; refusedBy: "shell" | "engine" }> = [
    { url: "https://example.com/", refusedBy: "shell" },
    { url: "data:text/html,<p>x</p>", refusedBy: "shell" },
    { url: "lodra-app://elsewhere/", refusedBy: "shell" },
    { url: "file:///etc/passwd", refusedBy: "engine" },
  ];
  const refusalOf = (url: string) =>
    app.profile.logMessages().find((message) => message.startsWith(`Blocked a navigation to ${url.slice(0, 15)}`));
  for (const { url, refusedBy } of targets) {
    await app.driver.executeScript(`window.location.href = ${JSON.stringify(url)};`);
    if (refusedBy === "shell") {
      await waitFor(`the shell's refusal of ${url}`, () => refusalOf(url));
    } else {
      // The page's navigation runs on its next task; a bridge call made after
      // it reaches the shell after any policy question the navigation raised.
      await app.driver.executeAsyncScript(`
        const done = arguments[0];
        setTimeout(() => window.__LODRA_IPC__.invoke("plugin:app|version").then(done, done), 0);`);
      expect(refusalOf(url)).toBeUndefined();
    }
    expect(await app.driver.getCurrentUrl()).toBe(pickerUrl);
  }
  expect(await app.invoke("plugin:app|version")).toEqual({ ok: true, value: programVersion });
});

test("the page's local storage survives a new start of the program", async () => {
  const profile = new Profile();
  const first = await LodraSession.start(profile);
  await first.driver.executeScript("localStorage.setItem('theme', 'dark');");
  // The web engine writes local storage to its database in batches, shortly
  // after: wait until the value is in the database's files (the engine keeps
  // text as UTF-16).
  const storage = path.join(profile.appDataDir, "webview", "localstorage");
  const written = [Buffer.from("dark", "utf16le"), Buffer.from("dark", "utf8")];
  await waitFor("the value in the engine's local storage files", () =>
    fs.existsSync(storage) &&
    fs.readdirSync(storage).some((name) => {
      const bytes = fs.readFileSync(path.join(storage, name));
      return written.some((value) => bytes.includes(value));
    }),
  );
  await first.stop({ keepProfile: true });
  const second = await LodraSession.start(profile);
  try {
    expect(await second.driver.executeScript("return localStorage.getItem('theme')")).toBe("dark");
    expect(await second.driver.executeScript("return location.origin")).toBe(origin);
  } finally {
    await second.stop();
  }
});
