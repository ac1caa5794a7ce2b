// Secrets must live in the keyring only: this finds every file under a
// folder (the application data, the web view's storage and caches, the logs)
// that holds one of the given values, as written or in the forms a careless
// writer would use (URL-encoded, JSON-escaped, Base64).
import fs from "node:fs";
import path from "node:path";

function* filesUnder(root: string): Generator<string> {
  for (const entry of fs.readdirSync(root, { withFileTypes: true })) {
    const full = path.join(root, entry.name);
    if (entry.isDirectory()) yield* filesUnder(full);
    else if (entry.isFile()) yield full;
  }
}

function formsOf(secret: string): string[] {
  return [...new Set([secret, encodeURIComponent(secret), JSON.stringify(secret).slice(1, -1),
    Buffer.from(secret).toString("base64")])];
}

/** "file: secret" for each file holding a secret; empty when none does. */
export function filesHoldingSecrets(root: string, secrets: readonly string[]): string[] {
  const wanted = secrets.filter((secret) => secret.length >= 8);
  if (wanted.length !== secrets.length) throw new Error("a secret shorter than 8 characters would match by chance");
  const found: string[] = [];
  for (const file of filesUnder(root)) {
    const bytes = fs.readFileSync(file);
    for (const secret of wanted) {
      if (formsOf(secret).some((form) => bytes.includes(form) || bytes.includes(Buffer.from(form, "utf16le")))) {
        found.push(`${path.relative(root, file)}: ${secret.slice(0, 12)}...`);
      }
    }
  }
  return found;
}
