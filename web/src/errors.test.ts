import { describe, expect, test } from "vitest";
import { hostedAiMessageKey, hostedAiRetryOffered, toCommandError } from "./errors";

describe("toCommandError", () => {
  const cases: Array<{ name: string; raw: unknown; expected: Record<string, unknown> }> = [
    {
      name: "validation with field",
      raw: { field: "label", message: "Too long", type: "validation" },
      expected: { type: "validation", message: "Too long", field: "label", code: undefined },
    },
    { name: "database", raw: { message: "disk I/O error", type: "database" }, expected: { type: "database", message: "disk I/O error" } },
    {
      name: "not configured keeps its fixed message",
      raw: { message: "AI provider not configured", setup_url: "/settings", type: "not_configured" },
      expected: { type: "not_configured", message: "AI provider not configured" },
    },
    {
      name: "hosted AI with a known code",
      raw: { code: "quota_exhausted", message: "server text", recoverable: false, type: "hosted_ai" },
      expected: { type: "hosted_ai", code: "quota_exhausted", recoverable: false },
    },
    {
      name: "hosted AI with an unknown code becomes unavailable, recoverable by default",
      raw: { code: "teapot", message: "x", type: "hosted_ai" },
      expected: { type: "hosted_ai", code: "hosted_unavailable", recoverable: true },
    },
    {
      name: "a plain text rejection has no type",
      raw: "Command plugin:fs|read not allowed by ACL",
      expected: { type: undefined, message: "Command plugin:fs|read not allowed by ACL" },
    },
    { name: "an Error keeps its message", raw: new Error("boom"), expected: { type: undefined, message: "boom" } },
    { name: "an object without type keeps its message", raw: { message: "odd" }, expected: { type: undefined, message: "odd" } },
  ];

  test.each(cases)("$name", ({ raw, expected }) => {
    const error = toCommandError(raw);
    for (const [key, value] of Object.entries(expected)) expect(error[key as keyof typeof error]).toEqual(value);
  });
});

describe("hosted-AI messages", () => {
  test.each([
    ["validation", "hostedAi.validation", false],
    ["payload_too_large", "hostedAi.payloadTooLarge", false],
    ["unsupported_encoding", "hostedAi.unsupportedEncoding", false],
    ["reauthentication_required", "hostedAi.reauthenticationRequired", false],
    ["unauthorized", "hostedAi.unauthorized", true],
    ["premium_required", "hostedAi.premiumRequired", true],
    ["quota_exhausted", "hostedAi.quotaExhausted", true],
    ["hosted_unavailable", "hostedAi.unavailable", true],
  ] as const)("%s → %s, retry %s", (code, key, retry) => {
    expect(hostedAiMessageKey(code)).toBe(key);
    expect(hostedAiRetryOffered(code)).toBe(retry);
  });

  test("an unknown code shows the isn't-available message", () => {
    expect(hostedAiMessageKey(toCommandError({ type: "hosted_ai", code: "new_code", message: "" }).code)).toBe(
      "hostedAi.unavailable",
    );
  });
});
