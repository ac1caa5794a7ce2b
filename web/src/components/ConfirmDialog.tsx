// A plain confirmation before a destructive action: a title, what will
// happen, Cancel (focused first, so Enter never destroys by accident) and the
// red action button, disabled while the action runs.
import { AlertDialog } from "radix-ui";
import { useTranslation } from "react-i18next";
import { useReturnFocus } from "./useReturnFocus";

interface ConfirmDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  title: string;
  description: string;
  confirmLabel: string;
  busy?: boolean;
  onConfirm: () => void;
  returnFocusTo?: () => HTMLElement | null;
}

export function ConfirmDialog({ open, onOpenChange, title, description, confirmLabel, busy, onConfirm, returnFocusTo }: ConfirmDialogProps) {
  const { t } = useTranslation();
  const focusReturn = useReturnFocus(returnFocusTo);
  return (
    <AlertDialog.Root open={open} onOpenChange={onOpenChange}>
      <AlertDialog.Portal>
        <AlertDialog.Overlay className="fixed inset-0 z-40 bg-scrim" />
        <AlertDialog.Content
          onOpenAutoFocus={focusReturn.remember}
          onCloseAutoFocus={focusReturn.onCloseAutoFocus}
          className="fixed top-1/2 left-1/2 z-50 w-[min(440px,calc(100vw-2rem))] -translate-x-1/2 -translate-y-1/2 space-y-3 rounded-xl border border-line bg-card p-card-pad text-ink shadow-floating"
        >
          <AlertDialog.Title className="text-h2">{title}</AlertDialog.Title>
          <AlertDialog.Description className="text-body text-ink-dim">{description}</AlertDialog.Description>
          <div className="flex justify-end gap-2 pt-2">
            <AlertDialog.Cancel className="min-h-target rounded-md border border-line px-3 text-label hover:bg-hover">
              {t("common.cancel")}
            </AlertDialog.Cancel>
            <button
              type="button"
              disabled={busy}
              onClick={onConfirm}
              className="min-h-target rounded-md bg-over px-3 text-label text-over-on disabled:opacity-50"
            >
              {confirmLabel}
            </button>
          </div>
        </AlertDialog.Content>
      </AlertDialog.Portal>
    </AlertDialog.Root>
  );
}
