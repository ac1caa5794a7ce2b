// Whether a slide-over panel is open, for what must keep clear of it: the
// toasts sit at the bottom right, where a panel's last buttons are, so while
// a panel is open they move left of it.
import { useEffect, useSyncExternalStore } from "react";

/** The panel's width, in pixels, at any window at least this wide. */
export const SLIDE_OVER_WIDTH = 420;

let openPanels = 0;
const listeners = new Set<() => void>();

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

function change(by: number): void {
  openPanels += by;
  for (const listener of listeners) listener();
}

/** Counts the calling panel as open while `open` is true. */
export function useMarkSlideOverOpen(open: boolean): void {
  useEffect(() => {
    if (!open) return;
    change(1);
    return () => change(-1);
  }, [open]);
}

export function useSlideOverOpen(): boolean {
  return useSyncExternalStore(subscribe, () => openPanels > 0);
}
