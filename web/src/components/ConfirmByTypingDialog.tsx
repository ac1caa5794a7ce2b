// A destructive confirmation: the red button is enabled only when the typed
// text, trimmed, equals the confirm word exactly ("DELETE"; "SUPPRIMER" in
// French). A failure stays in the dialog as an inline message.
import { Dialog } from "radix-ui";
import { useId, useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import { useReturnFocus } from "./useReturnFocus";

interface ConfirmByTypingDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  title: string;
  description: string;
  /** The confirm word in the page's language. */
  word: string;
  typeToConfirmLabel: string;
  confirmLabel: string;
  busyLabel: string;
  busy: boolean;
  error: string | null;
  onConfirm: () => void;
  /** Where focus goes on close when what opened the dialog is gone. */
  returnFocusTo?: () => HTMLElement | null;
}

export function matchesConfirmWord(typed: string, word: string): boolean {
  return typed.trim() === word;
}

export function ConfirmByTypingDialog(props: ConfirmByTypingDialogProps) {
  const { t } = useTranslation();
  const [typed, setTyped] = useState("");
  const inputId = useId();
  const focusReturn = useReturnFocus(props.returnFocusTo);
  const ready = matchesConfirmWord(typed, props.word) && !props.busy;

  const onSubmit = (event: FormEvent) => {
    event.preventDefault();
    if (ready) props.onConfirm();
  };
  const onOpenChange = (open: boolean) => {
    if (props.busy) return;
    if (!open) setTyped("");
    props.onOpenChange(open);
  };

  return (
    <Dialog.Root open={props.open} onOpenChange={onOpenChange}>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-40 bg-scrim" />
        <Dialog.Content
          onOpenAutoFocus={focusReturn.remember}
          onCloseAutoFocus={focusReturn.onCloseAutoFocus}
          className="fixed top-1/2 left-1/2 z-50 w-[min(460px,calc(100vw-40px))] -translate-x-1/2 -translate-y-1/2 rounded-xl border border-line bg-card p-card-pad text-ink shadow-floating">
          <form onSubmit={onSubmit} className="space-y-4">
            <Dialog.Title className="text-h2">{props.title}</Dialog.Title>
            <Dialog.Description className="text-body text-ink-dim">{props.description}</Dialog.Description>
            <div className="space-y-1.5">
              <label htmlFor={inputId} className="block text-label">
                {props.typeToConfirmLabel}
              </label>
              <input
                id={inputId}
                value={typed}
                autoComplete="off"
                spellCheck={false}
                disabled={props.busy}
                onChange={(event) => setTyped(event.target.value)}
                className="h-9 w-full rounded-md border border-line-strong bg-bg px-3 text-body text-ink"
              />
            </div>
            {props.error && (
              <p role="alert" className="text-caption text-over-ink">
                {props.error}
              </p>
            )}
            <div className="flex justify-end gap-2">
              <Dialog.Close
                disabled={props.busy}
                className="min-h-target rounded-md border border-line px-3 text-label hover:bg-hover disabled:text-ink-disabled"
              >
                {t("common.cancel")}
              </Dialog.Close>
              <button
                type="submit"
                disabled={!ready}
                className="min-h-target rounded-md bg-over px-3 text-label text-over-on disabled:opacity-50"
              >
                {props.busy ? props.busyLabel : props.confirmLabel}
              </button>
            </div>
          </form>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
