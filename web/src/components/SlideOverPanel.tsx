// A side panel that slides over the page from the right, rendered into
// "#slide-over-root" above the application. It is a modal dialog: focus is
// kept inside, Escape closes it and focus returns to what opened it.
import { Dialog } from "radix-ui";
import { X } from "lucide-react";
import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { SLIDE_OVER_WIDTH, useMarkSlideOverOpen } from "./slideOverPresence";
import { useReturnFocus } from "./useReturnFocus";

interface SlideOverPanelProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  title: string;
  description?: string;
  children: ReactNode;
  /** Where focus goes on close when what opened the panel is gone. */
  returnFocusTo?: () => HTMLElement | null;
}

export function SlideOverPanel({ open, onOpenChange, title, description, children, returnFocusTo }: SlideOverPanelProps) {
  const { t } = useTranslation();
  const focusReturn = useReturnFocus(returnFocusTo);
  useMarkSlideOverOpen(open);
  const container = typeof document === "undefined" ? null : document.getElementById("slide-over-root");
  return (
    <Dialog.Root open={open} onOpenChange={onOpenChange}>
      <Dialog.Portal container={container ?? undefined}>
        <Dialog.Overlay className="fixed inset-0 z-40 bg-scrim" />
        <Dialog.Content
          {...(description ? {} : { "aria-describedby": undefined })}
          onOpenAutoFocus={focusReturn.remember}
          onCloseAutoFocus={focusReturn.onCloseAutoFocus}
          style={{ width: `min(${SLIDE_OVER_WIDTH}px, 100vw)` }}
          className="fixed inset-y-0 right-0 z-50 flex flex-col border-l border-line bg-card text-ink shadow-floating"
        >
          <div className="flex items-start gap-3 border-b border-line p-card-pad">
            <div className="min-w-0 flex-1 space-y-1">
              <Dialog.Title className="text-h2">{title}</Dialog.Title>
              {description && <Dialog.Description className="text-caption text-ink-dim">{description}</Dialog.Description>}
            </div>
            <Dialog.Close aria-label={t("chat.closeLabel")} className="rounded-md p-1 text-ink-dim hover:bg-hover">
              <X aria-hidden className="size-4" />
            </Dialog.Close>
          </div>
          <div className="min-h-0 flex-1 overflow-y-auto p-card-pad">{children}</div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
