// What page script can and cannot do in the real window: shell commands off
// the access list change nothing, the page reaches no other origin by any
// way a browser offers (requests, sub-resources, frames, sockets, new
// windows), code cannot be made from text, and oversized bridge messages are
// refused before anything parses them.
import * as fs from "node:fs";
import * as net from "node:net";
import * as os from "node:os";
import * as path from "node:path";
import { afterAll, beforeAll, expect, test } from "vitest";
import { LodraSession, programVersion, waitFor } from "./support/lodra";

let app: LodraSession;
beforeAll(async () => {
  app = await LodraSession.start();
});
afterAll(async () => app?.stop());

/** A loopback TCP listener that counts every connection made to it. */
async function countingListener(): Promise<{ port: number; connections: () => number; close: () => Promise<void> }> {
  let count = 0;
  const sockets = new Set<net.Socket>();
  const server = net.createServer((socket) => {
    count += 1;
    sockets.add(socket);
    socket.on("close", () => sockets.delete(socket));
    socket.end("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const port = (server.address() as net.AddressInfo).port;
  return {
    port,
    connections: () => count,
    close: () =>
      new Promise<void>((resolve) => {
        for (const socket of sockets) socket.destroy();
        server.close(() => resolve());
      }),
  };
}

test("shell commands off the access list are refused and change nothing", async () => {
  const marker = path.join(os.tmpdir(), `lodra-gate-${process.pid}-${Date.now()}`);
  const sizeBefore = await app.invoke("plugin:window|inner_size");
  expect(sizeBefore.ok).toBe(true);
  // Each would change the window, reach the disk, start a program or read
  // the clipboard if it ran.
  const calls: Array<[string, unknown]> = [
    ["plugin:window|set_title", { value: "changed" }],
    ["plugin:window|set_size", { value: { Logical: { width: 200, height: 200 } } }],
    ["plugin:window|set_position", { value: { Logical: { x: 0, y: 0 } } }],
    ["plugin:window|set_fullscreen", { value: true }],
    ["plugin:window|set_decorations", { value: false }],
    ["plugin:window|set_always_on_top", { value: true }],
    ["plugin:window|hide", {}],
    ["plugin:window|minimize", {}],
    ["plugin:window|close", {}],
    ["plugin:window|destroy", {}],
    ["plugin:window|start_dragging", {}],
    ["plugin:window|create", { options: { label: "second", url: "https://example.com/" } }],
    ["plugin:webview|create_webview_window", { options: { label: "other", url: "https://example.com/" } }],
    ["plugin:webview|set_webview_position", { value: { Logical: { x: 10, y: 10 } } }],
    ["plugin:webview|webview_close", {}],
    ["plugin:fs|write_text_file", { path: marker, data: "x" }],
    ["plugin:fs|read_text_file", { path: "/etc/passwd" }],
    ["plugin:fs|remove", { path: marker }],
    ["plugin:shell|execute", { program: "sh", args: ["-c", `touch ${marker}`] }],
    ["plugin:shell|spawn", { program: "sh", args: ["-c", `touch ${marker}`] }],
    ["plugin:shell|open", { path: `file://${marker}` }],
    ["plugin:opener|open_path", { path: "/etc" }],
    ["plugin:http|fetch", { clientConfig: { url: "https://example.com/", method: "GET" } }],
    ["plugin:clipboard-manager|read_text", {}],
    ["plugin:clipboard-manager|write_text", { text: "x" }],
    ["plugin:global-shortcut|register", { shortcut: "CmdOrCtrl+Q" }],
    ["plugin:notification|notify", { options: { title: "x" } }],
    ["plugin:deep-link|register", { protocol: "x" }],
    ["plugin:dialog|ask", { message: "x" }],
    ["plugin:resources|delete", {}],
    ["plugin:event|", {}],
    ["plugin:|version", {}],
  ];
  for (const [command, args] of calls) {
    expect(await app.invoke(command, args), command).toEqual({ ok: false, error: `Command ${command} not allowed by ACL` });
  }
  expect(await app.invoke("plugin:window|title")).toEqual({ ok: true, value: "Lodra" });
  expect(await app.invoke("plugin:window|inner_size")).toEqual(sizeBefore);
  expect(await app.invoke("plugin:window|is_visible")).toEqual({ ok: true, value: true });
  expect(fs.existsSync(marker)).toBe(false);
});

test("the page reaches no loopback listener by requests, sub-resources, frames or sockets", async () => {
  const listener = await countingListener();
  try {
    const origin = `http://127.0.0.1:${listener.port}`;
    // Every attempt settles by itself (an error event, a rejection or a
    // policy report), so the page answers once all of them have settled.
    const outcome = await app.driver.executeAsyncScript<{ settled: string[]; violations: string[] }>(
      `const [origin, done] = arguments;
       const settled = [];
       const violations = [];
       document.addEventListener("securitypolicyviolation", (e) => violations.push(e.effectiveDirective));
       const attempts = [
         ["fetch", () => fetch(origin + "/fetch").then(() => "answered", () => "refused")],
         ["xhr", () => new Promise((resolve) => {
           const request = new XMLHttpRequest();
           request.onload = () => resolve("answered");
           request.onerror = () => resolve("refused");
           request.open("GET", origin + "/xhr");
           request.send();
         })],
         ["beacon", () => new Promise((resolve) => {
           // A beacon is queued even when the policy will refuse it; the
           // refusal shows as a report.
           const before = violations.length;
           try { if (!navigator.sendBeacon(origin + "/beacon", "x")) return resolve("refused"); } catch { return resolve("refused"); }
           const poll = () => violations.slice(before).includes("connect-src") ? resolve("refused") : setTimeout(poll, 20);
           poll();
         })],
         ["image", () => new Promise((resolve) => {
           const image = new Image();
           image.onload = () => resolve("answered");
           image.onerror = () => resolve("refused");
           image.src = origin + "/image.png";
         })],
         ["script", () => new Promise((resolve) => {
           const script = document.createElement("script");
           script.onload = () => resolve("answered");
           script.onerror = () => resolve("refused");
           script.src = origin + "/script.js";
           document.head.appendChild(script);
         })],
         ["style", () => new Promise((resolve) => {
           const link = document.createElement("link");
           link.rel = "stylesheet";
           link.onload = () => resolve("answered");
           link.onerror = () => resolve("refused");
           link.href = origin + "/style.css";
           document.head.appendChild(link);
         })],
         ["websocket", () => new Promise((resolve) => {
           try {
             const socket = new WebSocket(origin.replace("http", "ws") + "/socket");
             socket.onopen = () => resolve("answered");
             socket.onerror = () => resolve("refused");
           } catch { resolve("refused"); }
         })],
         ["eventsource", () => new Promise((resolve) => {
           try {
             const source = new EventSource(origin + "/events");
             source.onopen = () => { source.close(); resolve("answered"); };
             source.onerror = () => { source.close(); resolve("refused"); };
           } catch { resolve("refused"); }
         })],
         ["frame", () => new Promise((resolve) => {
           const before = violations.length;
           const frame = document.createElement("iframe");
           frame.src = origin + "/frame";
           document.body.appendChild(frame);
           // A refused frame raises no error event, only the policy report.
           const poll = () => violations.length > before ? resolve("refused") : setTimeout(poll, 20);
           poll();
         })],
       ];
       Promise.all(attempts.map(([name, attempt]) => attempt().then((result) => settled.push(name + ":" + result))))
         .then(() => done({ settled, violations }));`,
      origin,
    );
    expect(outcome.settled.sort()).toEqual(
      ["beacon", "eventsource", "fetch", "frame", "image", "script", "style", "websocket", "xhr"].map((name) => `${name}:refused`),
    );
    expect(outcome.violations).toEqual(expect.arrayContaining(["connect-src", "img-src", "script-src-elem", "style-src-elem", "frame-src"]));
    // The page is still the program's and its bridge answers; the listener
    // saw nothing at all.
    expect(await app.invoke("plugin:app|version")).toEqual({ ok: true, value: programVersion });
    expect(listener.connections()).toBe(0);
  } finally {
    await listener.close();
  }
});

test("window.open to another origin opens no window and loads nothing", async () => {
  const listener = await countingListener();
  try {
    const handlesBefore = await app.driver.getAllWindowHandles();
    const before = app.profile.logMessages().length;
    const opened = await app.driver.executeScript<boolean>(
      `return window.open(arguments[0], "_blank") !== null;`,
      `http://127.0.0.1:${listener.port}/popup`,
    );
    // Without a click the engine refuses the new window itself; were it let
    // through, the shell's navigation policy drops it and says so.
    if (opened) {
      await waitFor("the shell's refusal of the new window", () =>
        app.profile
          .logMessages()
          .slice(before)
          .some((message) => message.startsWith(`Blocked a navigation to http://127.0.0.1:${listener.port}/popup`)),
      );
    }
    expect(await app.driver.getAllWindowHandles()).toEqual(handlesBefore);
    expect(await app.invoke("plugin:app|version")).toEqual({ ok: true, value: programVersion });
    expect(listener.connections()).toBe(0);
  } finally {
    await listener.close();
  }
});

test("code cannot be made from text", async () => {
  const outcome = await app.driver.executeScript<Record<string, string>>(`
    const attempt = (make) => { try { make(); return "ran"; } catch (e) { return e.name; } };
    window.__fromText = undefined;
    return {
      eval: attempt(() => eval("window.__fromText = 'eval'")),
      function: attempt(() => new Function("window.__fromText = 'function'")()),
      timer: attempt(() => setTimeout("window.__fromText = 'timer'", 0)),
      state: String(window.__fromText),
    };`);
  expect(outcome.eval).toBe("EvalError");
  expect(outcome.function).toBe("EvalError");
  expect(outcome.state).toBe("undefined");
  // A timer given text is dropped silently by the policy. Timers of equal
  // delay run in the order they were set, so one set now runs after it.
  const afterTimer = await app.driver.executeAsyncScript<string>(`
    const done = arguments[0];
    setTimeout(() => done(String(window.__fromText)), 0);`);
  expect(afterTimer).toBe("undefined");
});

test("a bridge message over the size limit is refused before it is read", async () => {
  const refusal = await app.driver.executeAsyncScript(`
    const done = arguments[0];
    const value = "x".repeat(49 * 1024 * 1024);
    window.__LODRA_IPC__.invoke("plugin:app|version", { value }).then(() => done("answered"), done);`);
  expect(refusal).toBe("The bridge message is larger than 48 MiB");
  // A message just under the limit still reaches the gate and the command.
  const answer = await app.driver.executeAsyncScript(`
    const done = arguments[0];
    const value = "x".repeat(47 * 1024 * 1024);
    window.__LODRA_IPC__.invoke("check_onboarding_status", { value }).then((v) => done({ ok: true, v }), (e) => done({ ok: false, e }));`);
  expect(answer).toEqual({ ok: true, v: { needs_onboarding: true, setup_incomplete: false } });
});
