// A screenshot pasted anywhere on the import screen (outside a field being
// typed in): taken from the paste, else read from the clipboard, then
// checked, encoded and stored by the core and handed on like a chosen file.
// Refusals are shown before any command runs.
import { useEffect, useRef } from "react";
import { useTranslation } from "react-i18next";
import { toCommandError } from "../../errors";
import { savePastedImage } from "../../queries/import";
import { base64Of, clipboardPictures, isEditable, pastedImage, type ClipboardReader, type PasteRefusal } from "./paste";

const REFUSAL_KEYS: Record<PasteRefusal, string> = {
  noImage: "import.pasteNoImage",
  unsupported: "import.pasteUnsupportedImage",
  tooLarge: "import.pasteTooLarge",
};

interface PasteOptions {
  /** Pasting is listened for only while a file can be chosen. */
  enabled: boolean;
  onPath: (path: string) => Promise<unknown>;
  onNotice: (message: string) => unknown;
}

export function usePastedScreenshot({ enabled, onPath, onNotice }: PasteOptions): void {
  const { t } = useTranslation();
  // A second paste while the first is still being stored or checked is ignored.
  const working = useRef(false);
  const latest = useRef({ onPath, onNotice, t });
  useEffect(() => {
    latest.current = { onPath, onNotice, t };
  });

  useEffect(() => {
    if (!enabled) return;
    const onPaste = (event: ClipboardEvent) => {
      if (isEditable(event.target) || working.current) return;
      event.preventDefault();
      const { onPath: readPath, onNotice: tell, t: translate } = latest.current;
      const inEvent = pastedImage(event.clipboardData?.items ?? []);
      // Asked now, while the paste is handled: the engine lets the page read the clipboard only then.
      const fromClipboard =
        !inEvent.ok && inEvent.refusal === "noImage" ? clipboardPictures(navigator.clipboard as ClipboardReader | undefined) : null;
      working.current = true;
      void (async () => {
        try {
          const image = fromClipboard ? pastedImage(await fromClipboard) : inEvent;
          if (!image.ok) {
            void tell(translate(REFUSAL_KEYS[image.refusal]));
            return;
          }
          const saved = await savePastedImage(await base64Of(image.file), image.extension);
          await readPath(saved.file_path);
        } catch (raw) {
          void tell(toCommandError(raw).message || translate("import.pasteNoImage"));
        } finally {
          working.current = false;
        }
      })();
    };
    document.addEventListener("paste", onPaste);
    return () => document.removeEventListener("paste", onPaste);
  }, [enabled]);
}
