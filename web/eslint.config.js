// Lint rules of the page: ESLint's recommended set, the TypeScript rules
// (no `any`, no unused names) and the React hooks rules (the rules of hooks,
// complete effect dependencies and the compiler's checks of render purity).
// `npm run lint` allows no warning, so a warning fails CI like an error.
import js from "@eslint/js";
import reactHooks from "eslint-plugin-react-hooks";
import { defineConfig, globalIgnores } from "eslint/config";
import globals from "globals";
import tseslint from "typescript-eslint";

export default defineConfig([
  // The command map is generated from the manifest; its generator is linted instead.
  globalIgnores(["dist/", "node_modules/", "src/commands.generated.ts"]),
  {
    files: ["**/*.{ts,tsx}"],
    extends: [js.configs.recommended, tseslint.configs.recommended, reactHooks.configs.flat.recommended],
    languageOptions: { globals: globals.browser },
    rules: {
      // A name kept only to show a parameter's place starts with "_".
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_", varsIgnorePattern: "^_" }],
      // Types come in as types only, so the build drops them (verbatimModuleSyntax).
      "@typescript-eslint/consistent-type-imports": "error",
    },
  },
  {
    // The build scripts and this file run on Node.
    files: ["**/*.{js,mjs}"],
    extends: [js.configs.recommended],
    languageOptions: { globals: globals.node },
  },
]);
