// The rules of the AI service form, apart from its rendering: which fields a
// provider needs, when Save is allowed, and what a test or a save failure
// says.
import type { TFunction } from "i18next";
import type { CommandError } from "../../errors";

export type Provider = "bedrock" | "openai";

/** Product names, the same in every language. */
export const PROVIDER_NAMES: Record<Provider, string> = { bedrock: "Amazon Bedrock", openai: "OpenAI" };

/** The name of a provider the core names by id; an id the page does not know is shown as it is. */
export function providerName(id: string): string {
  return id === "bedrock" || id === "openai" ? PROVIDER_NAMES[id] : id;
}

export const DEFAULT_REGION = "us-east-1";

export interface CredentialFields {
  accessKey: string;
  secretKey: string;
  region: string;
  apiKey: string;
}

export type CredentialField = keyof CredentialFields;

const REQUIRED: Record<Provider, ReadonlyArray<{ field: CredentialField; messageKey: string }>> = {
  bedrock: [
    { field: "accessKey", messageKey: "settings.accessKeyRequired" },
    { field: "secretKey", messageKey: "settings.secretKeyRequired" },
    { field: "region", messageKey: "settings.regionRequired" },
  ],
  openai: [{ field: "apiKey", messageKey: "settings.apiKeyRequired" }],
};

/** The saved provider, or the default one when nothing was saved (or the core names one the page doesn't know). */
export function providerOf(saved: string | null | undefined): Provider {
  return saved === "openai" ? "openai" : "bedrock";
}

/** The key of the message each empty required field of `provider` shows. */
export function missingFields(provider: Provider, fields: CredentialFields): Partial<Record<CredentialField, string>> {
  return Object.fromEntries(
    REQUIRED[provider].filter(({ field }) => fields[field].trim() === "").map(({ field, messageKey }) => [field, messageKey]),
  );
}

export function canSave(provider: Provider, fields: CredentialFields): boolean {
  return Object.keys(missingFields(provider, fields)).length === 0;
}

/** What "Test again" says after a failure. */
export function testFailureText(error: CommandError, t: TFunction): string {
  if (error.type === "unavailable") return t("settings.testUnavailable");
  if (error.type === "not_configured") return t("settings.notConfigured");
  return error.message;
}

/**
 * What a refused save says: refused keys in the screen's own words; anything
 * else as the core's message with the whole error under it, for a person
 * who has to find out what went wrong with their account.
 */
export function saveFailure(error: CommandError, t: TFunction): { message: string; details?: string } {
  if (error.type === "invalid_credentials") return { message: t("settings.invalidCredentials") };
  const { type, message, field, code, recoverable } = error;
  return { message, details: JSON.stringify({ type, message, field, code, recoverable }, null, 2) };
}
