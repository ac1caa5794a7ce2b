// The update check of the real program against a loopback feed: the program
// asks the feed its test named (LODRA_E2E_UPDATE_FEED) and no other, offers a
// newer release with this build's version as the current one, and says so
// when the feed has nothing newer. Without a feed it sends no request at all.
import http from "node:http";
import type { AddressInfo } from "node:net";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { LodraSession, Profile, programVersion, waitFor } from "./support/lodra";

/** A minisign signature file in the form the updater parses (never verified here: nothing is downloaded). */
function signatureText(): string {
  const signature = Buffer.concat([Buffer.from("ED"), Buffer.alloc(8, 1), Buffer.alloc(64, 2)]);
  const file = [
    "untrusted comment: signature from the end-to-end feed",
    signature.toString("base64"),
    "trusted comment: timestamp:0\tfile:lodra",
    Buffer.alloc(64, 3).toString("base64"),
    "",
  ].join("\n");
  return Buffer.from(file).toString("base64");
}

const target = `linux-${process.arch === "arm64" ? "aarch64" : "x86_64"}`;
const [major] = programVersion.split(".").map(Number);
const newerVersion = `${major + 1}.0.0`;

/** A feed on loopback: serves one manifest, which the test may change, and counts the requests. */
class LoopbackFeed {
  offered = newerVersion;
  requests: string[] = [];
  private readonly server = http.createServer((request, response) => {
    this.requests.push(request.url ?? "");
    if (request.url !== "/latest.json") {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { "Content-Type": "application/json" }).end(JSON.stringify(this.manifest()));
  });

  async start(): Promise<string> {
    await new Promise<void>((resolve) => this.server.listen(0, "127.0.0.1", resolve));
    return `http://127.0.0.1:${(this.server.address() as AddressInfo).port}/latest.json`;
  }

  close(): Promise<void> {
    return new Promise((resolve) => this.server.close(() => resolve()));
  }

  private manifest() {
    const base = `http://127.0.0.1:${(this.server.address() as AddressInfo).port}`;
    return {
      version: this.offered,
      notes: "Faster start",
      pub_date: "2026-12-01T10:00:00Z",
      platforms: { [target]: { url: `${base}/lodra-${this.offered}`, signature: signatureText() } },
    };
  }
}

describe("with a feed", () => {
  const feed = new LoopbackFeed();
  let app: LodraSession;
  beforeAll(async () => {
    const profile = new Profile();
    profile.env.LODRA_E2E_UPDATE_FEED = await feed.start();
    app = await LodraSession.start(profile);
  });
  afterAll(async () => {
    await app?.stop();
    await feed.close();
  });

  test("a newer release on the feed is offered, with this build's version as the current one", async () => {
    feed.offered = newerVersion;
    const answer = await app.invoke("plugin:updater|check", {});
    expect(answer).toMatchObject({
      ok: true,
      value: {
        currentVersion: programVersion,
        version: newerVersion,
        date: "2026-12-01T10:00:00Z",
        body: "Faster start",
      },
    });
    expect(feed.requests.length).toBeGreaterThan(0);
    expect(new Set(feed.requests)).toEqual(new Set(["/latest.json"]));
  });

  test("a feed offering this same version answers that there is no update", async () => {
    feed.offered = programVersion;
    expect(await app.invoke("plugin:updater|check", {})).toEqual({ ok: true, value: null });
    const line = `No newer release: the feed offers ${programVersion}, this is ${programVersion}`;
    await waitFor("the check in the log", () => app.profile.logMessages().includes(line));
  });
});

describe("without a feed", () => {
  let app: LodraSession;
  beforeAll(async () => {
    app = await LodraSession.start();
  });
  afterAll(async () => app?.stop());

  test("the check is refused before any request", async () => {
    expect(await app.invoke("plugin:updater|check", {})).toEqual({
      ok: false,
      error: "No update endpoint is configured",
    });
    expect(app.profile.logMessages().some((m) => m.startsWith("Update check against"))).toBe(false);
  });
});
