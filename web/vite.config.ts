/// <reference types="vitest/config" />
// Builds the page into dist/ as the desktop program embeds it: one entry page,
// one script module, one stylesheet, the two Inter font files and the icon,
// with content-hashed names ("index-<hash>.js", "Inter-latin-<hash>.woff2").
import path from "node:path";
import tailwindcss from "@tailwindcss/vite";
import react from "@vitejs/plugin-react";
import { defineConfig } from "vite";

const fontFiles = path.resolve(import.meta.dirname, "node_modules/@fontsource-variable/inter/files");

/** Names the two font subsets after the family, as the embedded table lists them. */
function assetName(info: { names: string[] }): string {
  const name = info.names[0] ?? "";
  if (name.includes("latin-ext")) return "assets/Inter-latin-ext-[hash][extname]";
  if (name.includes("latin")) return "assets/Inter-latin-[hash][extname]";
  return "assets/index-[hash][extname]";
}

export default defineConfig({
  plugins: [react(), tailwindcss()],
  resolve: { alias: { "@fonts": fontFiles } },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    // The fonts stay files (the stylesheet names them); nothing is inlined as data URLs.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    reportCompressedSize: false,
    // The whole page is one module by design (the program embeds a fixed file set).
    chunkSizeWarningLimit: 2500,
    rolldownOptions: {
      output: {
        entryFileNames: "assets/index-[hash].js",
        chunkFileNames: "assets/index-[hash].js",
        assetFileNames: assetName,
      },
    },
  },
  test: {
    environment: "jsdom",
    globals: true,
    setupFiles: ["src/test/setup.ts"],
    include: ["src/**/*.test.{ts,tsx}", "scripts/**/*.test.mjs"],
    restoreMocks: true,
    // Give-up deadlines, not measurements: a test on a loaded machine is
    // slower, never failed for it (test/setup.ts does the same for waits).
    testTimeout: 120_000,
    hookTimeout: 120_000,
  },
});
