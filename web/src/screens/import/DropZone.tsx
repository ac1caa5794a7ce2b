// Choosing a statement: a drop zone that opens the file dialog on click,
// Enter or Space and takes a dropped file through its local path. Pasting is
// listened for on the whole screen (see usePastedScreenshot).
import { FileUp } from "lucide-react";
import { useId, useState, type DragEvent, type KeyboardEvent } from "react";
import { useTranslation } from "react-i18next";
import { plugins } from "../../bridge";
import { droppedPath } from "./paste";

interface DropZoneProps {
  busy: boolean;
  onPath: (path: string) => unknown;
  onNotice: (message: string) => unknown;
}

export function DropZone({ busy, onPath, onNotice }: DropZoneProps) {
  const { t } = useTranslation();
  const [dragging, setDragging] = useState(false);
  const titleId = useId();
  const hintId = useId();
  const [dialogOpen, setDialogOpen] = useState(false);

  const browse = async () => {
    if (busy || dialogOpen) return;
    setDialogOpen(true);
    try {
      const path = await plugins.openFile({ name: t("import.ccStatement"), extensions: ["png", "jpg", "jpeg", "pdf"] });
      if (path) await onPath(path);
    } finally {
      setDialogOpen(false);
    }
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key !== "Enter" && event.key !== " ") return;
    event.preventDefault();
    void browse();
  };

  const onDrop = (event: DragEvent<HTMLDivElement>) => {
    event.preventDefault();
    setDragging(false);
    if (busy) return;
    const path = droppedPath(event.dataTransfer);
    if (path) void onPath(path);
    else void onNotice(t("import.filePathError"));
  };

  return (
    <div
      role="button"
      tabIndex={0}
      aria-disabled={busy || undefined}
      aria-labelledby={titleId}
      aria-describedby={hintId}
      onClick={() => void browse()}
      onKeyDown={onKeyDown}
      onDragOver={(event) => {
        event.preventDefault();
        setDragging(true);
      }}
      onDragLeave={() => setDragging(false)}
      onDrop={onDrop}
      className={`flex cursor-pointer flex-col items-center gap-2 rounded-xl border-2 border-dashed px-6 py-12 text-center outline-none focus-visible:outline-2 focus-visible:outline-focus-ring ${
        dragging ? "border-brand bg-brand-soft" : "border-line-strong bg-card hover:bg-hover"
      } ${busy ? "cursor-progress opacity-70" : ""}`}
    >
      <FileUp aria-hidden className="size-8 text-brand" />
      <span id={titleId} className="text-h3 text-ink">
        {t("import.dropHere")}
      </span>
      <span id={hintId} className="text-body text-ink-dim">
        {t("import.orClickToBrowse")}
      </span>
    </div>
  );
}
