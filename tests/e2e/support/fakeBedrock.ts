// A loopback stand-in for Bedrock's runtime: it accepts any signed request
// and answers Converse calls with the queued texts, recording their bodies.
// Point the program at it with LODRA_E2E_BEDROCK_URL.
import http from "node:http";
import type { AddressInfo } from "node:net";

export type Converse = { system: Array<{ text: string }>; messages: Array<{ content: Array<Record<string, any>> }> };

export class FakeBedrock {
  readonly converse: Converse[] = [];
  readonly answers: string[] = [];

  /** `fallback` is the text of a Converse call with no queued answer. */
  constructor(private readonly fallback = "") {}

  private readonly server = http.createServer((request, response) => {
    let body = "";
    request.on("data", (chunk) => (body += chunk));
    request.on("end", () => {
      if (request.method === "GET" && request.url?.startsWith("/async-invoke")) {
        response.writeHead(200, { "Content-Type": "application/json" }).end('{"asyncInvokeSummaries":[]}');
        return;
      }
      if (request.method === "POST" && /^\/model\/[^/]+\/converse$/.test(request.url ?? "")) {
        this.converse.push(JSON.parse(body));
        const text = this.answers.shift() ?? this.fallback;
        response
          .writeHead(200, { "Content-Type": "application/json" })
          .end(JSON.stringify({ output: { message: { role: "assistant", content: [{ text }] } } }));
        return;
      }
      response.writeHead(404).end();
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
