// A plain confirmation before a destructive write: title, what will happen,
// Cancel and the red action. Focus stays inside and returns to what opened it.
import { Dialog } from "radix-ui";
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
}

export function ConfirmDialog({ open, onOpenChange, title, description, confirmLabel, busy = false, onConfirm }: ConfirmDialogProps) {
  const { t } = useTranslation();
  const focusReturn = useReturnFocus();
  return (
    <Dialog.Root open={open} onOpenChange={(next) => !busy && onOpenChange(next)}>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-40 bg-scrim" />
        <Dialog.Content
          onOpenAutoFocus={focusReturn.remember}
          onCloseAutoFocus={focusReturn.onCloseAutoFocus}
          className="fixed top-1/2 left-1/2 z-50 w-[min(460px,calc(100vw-40px))] -translate-x-1/2 -translate-y-1/2 space-y-4 rounded-xl border border-line bg-card p-card-pad text-ink shadow-floating"
        >
          <Dialog.Title className="text-h2">{title}</Dialog.Title>
          <Dialog.Description className="text-body text-ink-dim">{description}</Dialog.Description>
          <div className="flex justify-end gap-2">
            <Dialog.Close disabled={busy} className="min-h-target rounded-md border border-line px-3 text-label hover:bg-hover disabled:text-ink-disabled">
              {t("common.cancel")}
            </Dialog.Close>
            <button type="button" disabled={busy} onClick={onConfirm} className="min-h-target rounded-md bg-over px-3 text-label text-over-on disabled:opacity-50">
              {confirmLabel}
            </button>
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
