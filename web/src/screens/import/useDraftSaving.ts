// The review is kept in local storage after every change, but not in the
// change's own frame: serialising a long review and writing it would hold back
// the paint of the edit. A change waits at most DRAFT_WRITE_DELAY_MS, in a
// task of its own, and later changes in that time ride along with it (typing
// writes a few times a second, never once per key). What is still waiting is
// written at once when the review is left (another screen, the window hidden
// or closed) or sent, and dropped when the rows were added, so a late write
// never brings an added review back.
import { useCallback, useEffect, useRef } from "react";
import { removeDraft, saveDraft } from "./draft";
import type { Review } from "./review";

export const DRAFT_WRITE_DELAY_MS = 300;

export interface DraftSaving {
  /** Writes the waiting change now. */
  flush: () => void;
  /** Forgets the waiting change and removes the kept draft. */
  discard: () => void;
}

export function useDraftSaving(review: Review | null): DraftSaving {
  const waiting = useRef<Review | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const stopTimer = useCallback(() => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  }, []);

  const flush = useCallback(() => {
    stopTimer();
    const next = waiting.current;
    waiting.current = null;
    if (next) saveDraft(next);
  }, [stopTimer]);

  const discard = useCallback(() => {
    stopTimer();
    waiting.current = null;
    removeDraft();
  }, [stopTimer]);

  useEffect(() => {
    if (!review) return;
    waiting.current = review;
    timer.current ??= setTimeout(flush, DRAFT_WRITE_DELAY_MS);
  }, [review, flush]);

  useEffect(() => {
    const onHidden = () => {
      if (document.visibilityState === "hidden") flush();
    };
    window.addEventListener("pagehide", flush);
    document.addEventListener("visibilitychange", onHidden);
    return () => {
      window.removeEventListener("pagehide", flush);
      document.removeEventListener("visibilitychange", onHidden);
      flush();
    };
  }, [flush]);

  return { flush, discard };
}
