// A small fake Bedrock Runtime on loopback: it answers the key check and
// streams scripted replies, one per request, as event-stream frames with
// their CRCs. Tests point LODRA_E2E_BEDROCK_URL at it.
import http from "node:http";
import type { AddressInfo } from "node:net";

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

/** Answers the key check and streams the scripted replies, one per request. */
export class FakeBedrock {
  requests: { path: string; body: any }[] = [];
  replies: string[][] = [];
  private readonly server = http.createServer((request, response) => {
    const chunks: Buffer[] = [];
    request.on("data", (chunk) => chunks.push(chunk));
    request.on("end", () => {
      const body = Buffer.concat(chunks).toString("utf8");
      if (request.method === "GET" && request.url?.startsWith("/async-invoke")) {
        response.writeHead(200, { "Content-Type": "application/json" }).end('{"asyncInvokeSummaries":[]}');
        return;
      }
      this.requests.push({ path: request.url ?? "", body: JSON.parse(body) });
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
