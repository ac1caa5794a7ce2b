import fs from "node:fs";
import { describe, expect, test } from "vitest";
import { generate, manifestPath, outputPath, parseManifest } from "./generate-commands.mjs";

const manifest = fs.readFileSync(manifestPath, "utf8");

describe("the typed command table", () => {
  test("is up to date with the core's manifest", () => {
    expect(fs.readFileSync(outputPath, "utf8")).toBe(generate(manifest));
  });

  test("holds every command once, managed states left out of the arguments", () => {
    const commands = parseManifest(manifest);
    expect(commands).toHaveLength(162);
    expect(new Set(commands.map((command) => command.name)).size).toBe(162);
    const rename = commands.find((command) => command.name === "rename_dataset");
    expect(rename.params.map((param) => param.key)).toEqual(["app", "dataset_id", "label"]);
    const generated = generate(manifest);
    expect(generated).toContain("rename_dataset: { args: { dataset_id: string; label: string }; reply: Rec<\"Dataset\"> };");
    expect(generated).toContain("check_picker_gate: { args: NoArgs; reply: Rec<\"PickerGateStatus\"> };");
    expect(generated).toContain("get_active_dataset_id: { args: NoArgs; reply: string | null };");
    expect(generated).toContain('start_login: { args: { intent?: Rec<"LoginIntent"> | null; entry: Rec<"AuthorizeEntry"> }; reply: null };');
  });
});
