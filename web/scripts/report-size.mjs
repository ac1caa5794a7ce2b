// Prints the size of the built page: the minified script(s), the stylesheet,
// and each as the program stores it (Brotli, quality 11, 4 MiB window).
// Fails when the script exceeds its budget of 2.5 MB.
//
// Usage: node scripts/report-size.mjs [built folder, default dist/]
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import zlib from "node:zlib";

const dist = path.resolve(process.argv[2] ?? path.join(path.dirname(fileURLToPath(import.meta.url)), "../dist"));
const brotli = (bytes) =>
  zlib.brotliCompressSync(bytes, {
    params: { [zlib.constants.BROTLI_PARAM_QUALITY]: 11, [zlib.constants.BROTLI_PARAM_LGWIN]: 22 },
  }).length;

function files(folder) {
  return fs.readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const full = path.join(folder, entry.name);
    return entry.isDirectory() ? files(full) : [full];
  });
}

let plain = 0;
let stored = 0;
let script = 0;
let scriptStored = 0;
for (const file of files(dist).sort()) {
  const bytes = fs.readFileSync(file);
  const compressed = brotli(bytes);
  plain += bytes.length;
  stored += compressed;
  if (file.endsWith(".js")) {
    script += bytes.length;
    scriptStored += compressed;
  }
  console.log(`${path.relative(dist, file).padEnd(40)} ${String(bytes.length).padStart(9)} plain ${String(compressed).padStart(9)} brotli`);
}
console.log(`script: ${script} bytes minified, ${scriptStored} bytes Brotli`);
console.log(`total:  ${plain} bytes plain, ${stored} bytes Brotli`);
const budget = 2_500_000;
if (script > budget) {
  console.error(`the minified script exceeds its budget of ${budget} bytes`);
  process.exit(1);
}
