// Saving, testing and clearing the AI keys in the real program against a
// loopback stand-in for both providers: the keys reach the provider and the
// keyring, and no file the program or its web view wrote holds them.
import http from "node:http";
import type { AddressInfo } from "node:net";
import { afterAll, beforeAll, expect, test } from "vitest";
import { LodraSession, Profile } from "./support/lodra";
import { filesHoldingSecrets } from "./support/secrets";

const openAiKey = "sk-e2e-4f1d2c3b5a6978e0d1c2b3a4";
const awsAccessKey = "AKIAE2EEXAMPLE7Q2W3E";
const awsSecretKey = "e2eSecretKey/7f3a9c1b5d2e4f6a8b0c1d2e3f4a5b6c";

let app: LodraSession;
let server: http.Server;
const seen: string[] = [];

beforeAll(async () => {
  // Answers the two key checks: the OpenAI model list (bearer key) and the
  // Bedrock asynchronous-invoke list (a signed request naming the key id).
  server = http.createServer((request, response) => {
    const authorization = request.headers.authorization ?? "";
    seen.push(`${request.method} ${request.url} ${authorization.slice(0, 40)}`);
    if (request.url === "/v1/models" && authorization === `Bearer ${openAiKey}`) {
      response.writeHead(200, { "Content-Type": "application/json" }).end('{"object":"list","data":[]}');
    } else if (request.url?.startsWith("/async-invoke") && authorization.includes(`Credential=${awsAccessKey}/`)) {
      response.writeHead(200, { "Content-Type": "application/json" }).end('{"asyncInvokeSummaries":[]}');
    } else {
      response.writeHead(401, { "Content-Type": "application/json" }).end('{"message":"unknown key"}');
    }
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const url = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  const profile = new Profile();
  profile.env.LODRA_E2E_OPENAI_URL = `${url}/v1`;
  profile.env.LODRA_E2E_BEDROCK_URL = url;
  app = await LodraSession.start(profile);
});
afterAll(async () => {
  await app?.stop();
  await new Promise((resolve) => server?.close(resolve));
});

test("keys are saved, tested and cleared, and no file holds them", async () => {
  expect(await app.invoke("save_openai_credentials", { api_key: openAiKey })).toEqual({ ok: true, value: null });
  expect(await app.invoke("test_ai_connection")).toEqual({ ok: true, value: { status: "ok", provider: "openai" } });
  expect(
    await app.invoke("save_aws_credentials", { access_key: awsAccessKey, secret_key: awsSecretKey, region: "us-east-1" }),
  ).toEqual({ ok: true, value: null });
  expect(await app.invoke("test_ai_connection")).toEqual({ ok: true, value: { status: "ok", provider: "bedrock" } });
  const config = await app.invoke("get_ai_config");
  expect(config.ok).toBe(true);
  expect(JSON.stringify(config)).not.toContain(awsSecretKey);
  expect(JSON.stringify(config)).not.toContain(openAiKey);
  // A key the provider refuses is reported and not kept.
  expect(await app.invoke("save_openai_credentials", { api_key: "sk-e2e-refused-0000000000" })).toMatchObject({
    ok: false,
    error: { type: "invalid_credentials" },
  });
  expect(await app.invoke("clear_ai_credentials")).toEqual({ ok: true, value: null });
  expect(seen.filter((line) => line.startsWith("GET /v1/models")).length).toBe(3);
  expect(seen.filter((line) => line.startsWith("GET /async-invoke")).length).toBeGreaterThanOrEqual(2);

  await app.stop({ keepProfile: true });
  try {
    expect(filesHoldingSecrets(app.profile.root, [openAiKey, awsSecretKey, "sk-e2e-refused-0000000000"])).toEqual([]);
  } finally {
    app.profile.remove();
  }
});
