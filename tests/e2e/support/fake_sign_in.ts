// A loopback stand-in for the hosted sign-in service, for the end-to-end
// suite: /oauth2/authorize answers 302 to the redirect URI with a fresh code
// and the state; /oauth2/token exchanges a code once (checking the client
// id, the redirect URI and the PKCE verifier) and mints unsigned JWTs.
import crypto from "node:crypto";
import http from "node:http";
import type { AddressInfo } from "node:net";

const b64url = (data: string | Buffer) => Buffer.from(data).toString("base64url");
export const mintJwt = (claims: object) => `${b64url('{"alg":"none"}')}.${b64url(JSON.stringify(claims))}.sig`;

export class FakeSignIn {
  static readonly clientId = "e2eclientid000000000000000";
  static readonly redirectUri = "http://127.0.0.1:52847/callback";
  readonly codes = new Map<string, string>(); // code -> challenge
  readonly refusals: string[] = [];
  readonly issued: string[] = [];
  /** Every code and PKCE verifier the fake saw, for the secrets scan. */
  readonly seen: string[] = [];
  account = { sub: "e2e-sub-1", email: "ada@example.com", name: "Ada Lovelace" };
  private nextCode = 0;

  private constructor(private readonly server: http.Server) {}

  static async start(): Promise<FakeSignIn> {
    let fake: FakeSignIn | undefined;
    const server = http.createServer((request, response) => fake!.handle(request, response));
    fake = new FakeSignIn(server);
    await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
    return fake;
  }

  get url(): string {
    return `http://127.0.0.1:${(this.server.address() as AddressInfo).port}`;
  }

  mintCode(challenge: string): string {
    const code = `e2e-code-${++this.nextCode}-${crypto.randomBytes(6).toString("hex")}`;
    this.codes.set(code, challenge);
    return code;
  }

  close(): Promise<void> {
    return new Promise((resolve) => this.server.close(() => resolve()));
  }

  private handle(request: http.IncomingMessage, response: http.ServerResponse): void {
    const url = new URL(request.url ?? "/", this.url);
    if (request.method === "GET" && (url.pathname === "/oauth2/authorize" || url.pathname === "/signup")) {
      const q = url.searchParams;
      if (q.get("client_id") !== FakeSignIn.clientId || q.get("redirect_uri") !== FakeSignIn.redirectUri) {
        response.writeHead(400).end();
        return;
      }
      const code = this.mintCode(q.get("code_challenge") ?? "");
      response.writeHead(302, { Location: `${FakeSignIn.redirectUri}?code=${code}&state=${q.get("state")}` }).end();
      return;
    }
    if (request.method === "POST" && url.pathname === "/oauth2/token") {
      let body = "";
      request.on("data", (chunk) => (body += chunk));
      request.on("end", () => this.token(request, body, response));
      return;
    }
    response.writeHead(404).end();
  }

  private refuse(response: http.ServerResponse, why: string): void {
    this.refusals.push(why);
    response.writeHead(400, { "Content-Type": "application/json" }).end(JSON.stringify({ error: "invalid_grant" }));
  }

  private token(request: http.IncomingMessage, body: string, response: http.ServerResponse): void {
    const form = new URLSearchParams(body);
    const order = [...form.keys()].join(",");
    if (request.headers.authorization !== undefined) return this.refuse(response, "authorization header");
    if (form.get("client_id") !== FakeSignIn.clientId) return this.refuse(response, "client id");
    if (form.get("grant_type") === "authorization_code") {
      if (order !== "grant_type,client_id,code,code_verifier,redirect_uri") return this.refuse(response, "form order");
      if (form.get("redirect_uri") !== FakeSignIn.redirectUri) return this.refuse(response, "redirect uri");
      const challenge = this.codes.get(form.get("code") ?? "");
      this.codes.delete(form.get("code") ?? "");
      const verifier = form.get("code_verifier") ?? "";
      this.seen.push(form.get("code") ?? "", verifier);
      if (challenge === undefined) return this.refuse(response, "unknown or used code");
      if (crypto.createHash("sha256").update(verifier).digest("base64url") !== challenge)
        return this.refuse(response, "pkce");
    } else if (form.get("grant_type") !== "refresh_token") {
      return this.refuse(response, "grant type");
    }
    const tokens = {
      access_token: mintJwt({ sub: this.account.sub, scope: "openid email profile lodra-api/ai.invoke" }),
      id_token: mintJwt({ ...this.account }),
      refresh_token: `e2e-refresh-${crypto.randomBytes(6).toString("hex")}`,
      expires_in: 3600,
    };
    this.issued.push(tokens.access_token, tokens.id_token, tokens.refresh_token);
    response.writeHead(200, { "Content-Type": "application/json" }).end(JSON.stringify(tokens));
  }
}
