// A loopback stand-in for the hosted AI service, for the end-to-end suite:
//   GET  /v1/ai/status  the account's status (premium by default)
//   POST /v1/ai/invoke  the next queued reply: NDJSON frames (meta, deltas,
//                       end, or an error frame), or a refusal with the
//                       service's error body
// It records every request with its bearer token; tests point
// LODRA_E2E_HOSTED_AI_URL at it.
import http from "node:http";
import type { AddressInfo } from "node:net";

export interface HostedRequest {
  path: string;
  authorization: string;
  body: { operation?: string; system?: string; messages?: Array<{ content: Array<{ text?: string }> }> } | null;
}

export type HostedReply = { status: 200; lines: string[] } | { status: number; body: string };

/** A well-formed reply whose text is `text`, sent as two deltas. */
export function hostedText(text: string): HostedReply {
  const half = Math.floor(text.length / 2);
  return {
    status: 200,
    lines: [
      { type: "meta", model: "e2e" },
      { type: "delta", text: text.slice(0, half) },
      { type: "delta", text: text.slice(half) },
      { type: "end", stop_reason: "end_turn" },
    ].map((frame) => JSON.stringify(frame)),
  };
}

/** A refusal before any reply, as the service sends it. */
export function hostedRefusal(status: number, code: string): HostedReply {
  return { status, body: JSON.stringify({ error: { code, message: `e2e ${code}` } }) };
}

/** A reply that began and then failed with `code`. */
export function hostedFailure(code: string): HostedReply {
  return {
    status: 200,
    lines: [JSON.stringify({ type: "meta", model: "e2e" }), JSON.stringify({ type: "error", code, message: `e2e ${code}` })],
  };
}

export class FakeHostedAi {
  readonly requests: HostedRequest[] = [];
  readonly replies: HostedReply[] = [];
  status = { premium: true, monthly_request_limit: 100, charged_count: 0, period: "2026-12" };

  private readonly server = http.createServer((request, response) => {
    let body = "";
    request.on("data", (chunk) => (body += chunk));
    request.on("end", () => {
      const path = request.url ?? "";
      this.requests.push({ path, authorization: request.headers.authorization ?? "", body: body ? JSON.parse(body) : null });
      if (request.method === "GET" && path === "/v1/ai/status") {
        response.writeHead(200, { "Content-Type": "application/json" }).end(JSON.stringify(this.status));
        return;
      }
      if (request.method !== "POST" || path !== "/v1/ai/invoke") {
        response.writeHead(404).end();
        return;
      }
      const reply = this.replies.shift() ?? hostedRefusal(500, "hosted_unavailable");
      if ("lines" in reply) {
        response.writeHead(200, { "Content-Type": "application/x-ndjson" });
        for (const line of reply.lines) response.write(`${line}\n`);
        response.end();
        return;
      }
      response.writeHead(reply.status, { "Content-Type": "application/json" }).end(reply.body);
    });
  });

  /** The invoke requests, in order. */
  get invokes(): HostedRequest[] {
    return this.requests.filter((request) => request.path === "/v1/ai/invoke");
  }

  async start(): Promise<string> {
    await new Promise<void>((resolve) => this.server.listen(0, "127.0.0.1", resolve));
    return `http://127.0.0.1:${(this.server.address() as AddressInfo).port}`;
  }

  close(): Promise<void> {
    return new Promise((resolve) => this.server.close(() => resolve()));
  }
}
