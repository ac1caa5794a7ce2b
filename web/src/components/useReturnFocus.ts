// Focus return for dialogs opened without their own trigger element (by a
// shortcut, or from a menu item that is gone once the menu closes). The
// dialog primitive returns focus only to its own trigger, so these dialogs
// remember what had focus when they opened and give it back when they close,
// or else to a fallback element that still exists.
import { useRef } from "react";

export function useReturnFocus(fallback?: () => HTMLElement | null) {
  const previous = useRef<HTMLElement | null>(null);
  return {
    remember() {
      previous.current = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    },
    onCloseAutoFocus(event: Event) {
      event.preventDefault();
      const target = previous.current?.isConnected ? previous.current : (fallback?.() ?? null);
      target?.focus();
      previous.current = null;
    },
  };
}
