// The statement import's commands: checking a chosen file, storing a pasted
// screenshot, starting the reading (its outcome arrives as events, see
// screens/import/useImportEvents.ts), and storing the reviewed rows, which
// refreshes every spending figure (refresh table, "confirm_import").
import { invoke, type CommandReply } from "../bridge";
import type { ConfirmTransaction } from "../records";
import { useCommandWrite } from "./refresh";
import type { WriteOptions } from "./write";

export const checkStatementFile = (filePath: string) => invoke("validate_cc_file", { file_path: filePath });

export const savePastedImage = (bytesBase64: string, extension: "png" | "jpg") =>
  invoke("save_import_clipboard_image", { bytes_base64: bytesBase64, extension });

export const startStatementReading = (filePath: string) => invoke("import_cc_statement", { file_path: filePath });

export const useConfirmImport = (
  options: WriteOptions<CommandReply<"confirm_import">, readonly ConfirmTransaction[]> = {},
) => useCommandWrite("confirm_import", (transactions: readonly ConfirmTransaction[]) => ({ transactions: [...transactions] }), options);
