// The window and its page: the window "main" titled "Lodra" at 1280 x 800
// with a 1024 x 680 minimum, the embedded page served from the asset
// origin with its security policy, navigation kept on that origin, routes
// reloading into the entry page, local storage kept across starts, and a
// screenshot that shows the page.
import { afterAll, beforeAll, expect, test } from "vitest";
import { LodraSession, Profile, sleep, waitFor } from "./support/lodra";
import { countColours, decodePng } from "./support/png";

let app: LodraSession;
beforeAll(async () => {
  app = await LodraSession.start();
});
afterAll(async () => app?.stop());

test("the window is main, titled Lodra, 1280 x 800 and no smaller than 1024 x 680", async () => {
  expect(await app.invoke("plugin:window|title")).toEqual({ ok: true, value: "Lodra" });
  expect(await app.invoke("plugin:window|inner_size")).toEqual({ ok: true, value: { width: 1280, height: 800 } });
  expect(await app.invoke("plugin:window|get_all_windows")).toEqual({ ok: true, value: ["main"] });
  expect(await app.invoke("plugin:window|is_resizable")).toEqual({ ok: true, value: true });

  await app.driver.manage().window().setRect({ width: 800, height: 500 });
  const shrunk = (await app.invoke("plugin:window|inner_size")) as { ok: true; value: { width: number; height: number } };
  expect(shrunk.value.width).toBeGreaterThanOrEqual(1024);
  expect(shrunk.value.height).toBeGreaterThanOrEqual(680);

  await app.driver.manage().window().setRect({ width: 1600, height: 1000 });
  await waitFor("the larger size", async () => {
    const grown = (await app.invoke("plugin:window|inner_size")) as { ok: true; value: { width: number } };
    return grown.value.width === 1600;
  });
  await app.driver.manage().window().setRect({ width: 1280, height: 800 });
});

test("the page comes from the asset origin and reaches the core through the bridge", async () => {
  expect(await app.driver.getCurrentUrl()).toMatch(/^lodra-app:\/\/localhost\//);
  expect(await app.driver.executeScript("return document.getElementById('root') !== null")).toBe(true);
  expect(await app.invoke("plugin:app|version")).toEqual({ ok: true, value: "0.3.20" });
});

test("a screenshot shows the page", async () => {
  await app.driver.manage().window().setRect({ width: 1280, height: 800 });
  await app.settle();
  const image = decodePng(await app.screenshot("main-window"));
  expect(image.width).toBe(1280);
  expect(image.height).toBe(800);
  // The page drew something: a background and more than a handful of colours.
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
  const statuses = await app.driver.executeAsyncScript<Array<[string, number, string, string]>>(`
    const done = arguments[0];
    const script = new URL(document.querySelector("script[type=module]").src).pathname;
    const paths = ["/", "/index.html", script, "/wealth/projects", "/%2e%2e/%2e%2e/etc/passwd",
                   "/assets/..%2F..%2Fetc%2Fpasswd"];
    Promise.all(paths.map((p) => fetch(p).then(async (r) => [p, r.status, r.headers.get("content-type"),
      (await r.text()).slice(0, 15).toLowerCase()]))).then((rows) => done([...rows, ["script", 0, script, ""]]),
      (e) => done(String(e)));`);
  const byPath = Object.fromEntries(statuses.map(([p, status, type, start]) => [p, { status, type, start }]));
  expect(byPath["/"]).toEqual({ status: 200, type: "text/html", start: "<!doctype html>" });
  expect(byPath["/wealth/projects"]).toEqual(byPath["/"]);
  expect(byPath["/%2e%2e/%2e%2e/etc/passwd"]).toEqual(byPath["/"]);
  expect(byPath["/assets/..%2F..%2Fetc%2Fpasswd"]).toEqual(byPath["/"]);
  expect(byPath[byPath.script.type].type).toBe("text/javascript");
});

test("reloading on a deep route shows the entry page with the bridge", async () => {
  await app.driver.get("lodra-app://localhost/wealth/projects");
  await app.waitForBridge();
  expect(await app.driver.getCurrentUrl()).toMatch(/^lodra-app:\/\/localhost\//);
  expect(await app.driver.executeScript("return document.getElementById('root') !== null")).toBe(true);
  expect(await app.invoke("plugin:app|version")).toEqual({ ok: true, value: "0.3.20" });
  await app.driver.get("lodra-app://localhost/");
  await app.waitForBridge();
});

test("navigation away from the asset origin is blocked", async () => {
  const before = await app.driver.getCurrentUrl();
  for (const target of ["https://example.com/", "file:///etc/passwd", "data:text/html,<p>x</p>"]) {
    await app.driver.executeScript(`window.location.href = ${JSON.stringify(target)};`);
    await sleep(300);
    expect(await app.driver.getCurrentUrl()).toBe(before);
  }
});

test("the page's local storage survives a new start of the program", async () => {
  const profile = new Profile();
  const first = await LodraSession.start(profile);
  await first.driver.executeScript("localStorage.setItem('theme', 'dark');");
  // The web engine writes local storage to disk in batches, shortly after.
  await sleep(1500);
  await first.stop({ keepProfile: true });
  const second = await LodraSession.start(profile);
  try {
    expect(await second.driver.executeScript("return localStorage.getItem('theme')")).toBe("dark");
    expect(await second.driver.executeScript("return location.origin")).toBe("lodra-app://localhost");
  } finally {
    await second.stop();
  }
});
