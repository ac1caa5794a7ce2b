// The page recovers when the web process under it dies: the shell logs it at
// ERROR and loads the entry page again, which starts a new web process. A
// message nested deeper than the bridge allows is refused before the shell
// parses it. (The spacing of reloads in a crash loop is a unit test of
// bridge::ReloadThrottle.)
import fs from "node:fs";
import { afterEach, beforeEach, expect, test } from "vitest";
import { LodraSession, programVersion, waitFor } from "./support/lodra";

let app: LodraSession;
beforeEach(async () => {
  app = await LodraSession.start();
});
afterEach(async () => app?.stop());

/** The web processes serving this session's program: they inherit its data folder. */
function webProcesses(session: LodraSession): number[] {
  const dataHome = `XDG_DATA_HOME=${session.profile.env.XDG_DATA_HOME}`;
  const found: number[] = [];
  for (const pid of fs.readdirSync("/proc").filter((name) => /^\d+$/.test(name))) {
    try {
      const command = fs.readFileSync(`/proc/${pid}/comm`, "utf8").trim();
      if (!command.startsWith("WebKitWebProces")) continue;
      if (fs.readFileSync(`/proc/${pid}/environ`, "utf8").split("\0").includes(dataHome)) found.push(Number(pid));
    } catch {
      // the process ended while it was being read
    }
  }
  return found;
}

const crashLine = / ERROR lodra_lib::shell: The web process of window main crashed; reloading the entry page$/;

test("a message nested deeper than 64 levels is refused with a clear text", async () => {
  const refusal = await app.driver.executeAsyncScript(`
    const done = arguments[0];
    let value = 1;
    for (let level = 0; level < 100; level++) value = [value];
    window.__LODRA_IPC__.invoke("plugin:app|version", { value }).then(() => done("answered"), done);`);
  expect(refusal).toBe("The bridge message is nested deeper than 64 levels");
  expect(await app.invoke("plugin:app|version")).toEqual({ ok: true, value: programVersion });
});

test("a message that crashes the web process is followed by a new page", async () => {
  const [before] = await waitFor("the page's web process", () => webProcesses(app).length === 1 && webProcesses(app));
  // Serialising a value nested 30,000 deep takes the web process down before
  // the message leaves it. The automation session ends with the crashed page,
  // so the recovery is watched from outside: the log and a new web process.
  await app.driver
    .executeAsyncScript(`
      const done = arguments[0];
      let value = 1;
      for (let level = 0; level < 30000; level++) value = [value];
      window.__LODRA_IPC__.invoke("plugin:app|version", { value }).then(done, done);`)
    .catch(() => undefined);
  await waitFor("the crash in the log", () => app.profile.logLines().some((line) => crashLine.test(line)));
  await waitFor("the new page's web process", () => {
    const now = webProcesses(app);
    return now.length === 1 && now[0] !== before;
  });
});
