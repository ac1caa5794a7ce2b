// A button that opens the system's single-file dialog with one filter and
// hands the chosen path on; a cancelled dialog changes nothing.
import { useState, type ReactNode } from "react";
import { plugins, type FileFilter } from "../bridge";

interface FilePickButtonProps {
  filter: FileFilter;
  onPick: (path: string) => unknown;
  disabled?: boolean;
  className?: string;
  children: ReactNode;
}

export function FilePickButton({ filter, onPick, disabled, className = "", children }: FilePickButtonProps) {
  const [open, setOpen] = useState(false);
  const choose = async () => {
    setOpen(true);
    try {
      const path = await plugins.openFile(filter);
      if (path) await onPick(path);
    } finally {
      setOpen(false);
    }
  };
  return (
    <button type="button" disabled={disabled || open} onClick={() => void choose()} className={className}>
      {children}
    </button>
  );
}
