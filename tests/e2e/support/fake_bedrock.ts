// A small fake Bedrock Runtime on loopback. It accepts any signed request,
// answers the key check, answers Converse calls with queued texts (an empty
// statement when none is queued) and streams ConverseStream replies, one
// scripted list of pieces per request, as event-stream frames with their
// CRCs. It records every request. Tests point LODRA_E2E_BEDROCK_URL at it.
import http from "node:http";
import type { AddressInfo } from "node:net";
import { LodraSession, type Profile } from "./lodra";

export type Converse = { system: Array<{ text: string }>; messages: Array<{ content: Array<Record<string, any>> }> };

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes: Buffer): number {
  let crc = 0xffffffff;
  for (const byte of bytes) crc = crcTable[(crc ^ byte) & 0xff] ^ (crc >>> 8);
  return (crc ^ 0xffffffff) >>> 0;
}

/** One event-stream message carrying a text delta, as Bedrock frames it. */
function textDelta(text: string): Buffer {
  const headers = Buffer.concat(
    Object.entries({ ":event-type": "contentBlockDelta", ":content-type": "application/json", ":message-type": "event" }).map(
      ([name, value]) => {
        const head = Buffer.alloc(1 + name.length + 3);
        head.writeUInt8(name.length, 0);
        head.write(name, 1, "ascii");
        head.writeUInt8(7, 1 + name.length);
        head.writeUInt16BE(Buffer.byteLength(value), 2 + name.length);
        return Buffer.concat([head, Buffer.from(value)]);
      },
    ),
  );
  const payload = Buffer.from(JSON.stringify({ contentBlockIndex: 0, delta: { text } }));
  const prelude = Buffer.alloc(8);
  prelude.writeUInt32BE(16 + headers.length + payload.length, 0);
  prelude.writeUInt32BE(headers.length, 4);
  const preludeCrc = Buffer.alloc(4);
  preludeCrc.writeUInt32BE(crc32(prelude));
  const body = Buffer.concat([prelude, preludeCrc, headers, payload]);
  const messageCrc = Buffer.alloc(4);
  messageCrc.writeUInt32BE(crc32(body));
  return Buffer.concat([body, messageCrc]);
}

/** Answers the key check, Converse calls with `answers`, streamed calls with `replies`. */
export class FakeBedrock {
  /** Every model request, streamed or not, in order. */
  requests: { path: string; body: any }[] = [];
  /** The bodies of the Converse (not streamed) calls. */
  readonly converse: Converse[] = [];
  /** Texts for the next Converse calls. */
  readonly answers: string[] = [];
  /** Pieces for the next streamed calls. */
  replies: string[][] = [];

  /** `fallback` is the text of a Converse call with no queued answer. */
  constructor(private readonly fallback = '{"transactions":[]}') {}

  private readonly server = http.createServer((request, response) => {
    const chunks: Buffer[] = [];
    request.on("data", (chunk) => chunks.push(chunk));
    request.on("end", () => {
      const body = Buffer.concat(chunks).toString("utf8");
      const url = request.url ?? "";
      if (request.method === "GET" && url.startsWith("/async-invoke")) {
        response.writeHead(200, { "Content-Type": "application/json" }).end('{"asyncInvokeSummaries":[]}');
        return;
      }
      if (request.method !== "POST" || !/^\/model\/[^/]+\/converse(-stream)?$/.test(url)) {
        response.writeHead(404).end();
        return;
      }
      this.requests.push({ path: url, body: JSON.parse(body) });
      if (url.endsWith("/converse")) {
        this.converse.push(JSON.parse(body));
        const text = this.answers.shift() ?? this.fallback;
        response
          .writeHead(200, { "Content-Type": "application/json" })
          .end(JSON.stringify({ output: { message: { role: "assistant", content: [{ text }] } } }));
        return;
      }
      response.writeHead(200, { "Content-Type": "application/vnd.amazon.eventstream" });
      for (const piece of this.replies.shift() ?? ["ok"]) response.write(textDelta(piece));
      response.end();
    });
  });

  async start(): Promise<string> {
    await new Promise<void>((resolve) => this.server.listen(0, "127.0.0.1", resolve));
    return `http://127.0.0.1:${(this.server.address() as AddressInfo).port}`;
  }

  close(): Promise<void> {
    return new Promise((resolve) => this.server.close(() => resolve()));
  }
}

/**
 * A session that reads its AI from `fake`: the fake started, the program
 * aimed at it and started, the bridge up, and a Bedrock key saved in the
 * profile (`secretKey`, so a suite can look for it where it must not be).
 */
export async function startWithFakeAi(fake: FakeBedrock, profile: Profile, secretKey = "e2e-secret"): Promise<LodraSession> {
  profile.env.LODRA_E2E_BEDROCK_URL = await fake.start();
  const app = await LodraSession.start(profile);
  await app.waitForBridge();
  const saved = await app.invoke("save_aws_credentials", { access_key: "AKIDE2E", secret_key: secretKey, region: "us-east-1" });
  if (!(saved as { ok: boolean }).ok) throw new Error(`the fake AI's key was not saved: ${JSON.stringify(saved)}`);
  return app;
}
