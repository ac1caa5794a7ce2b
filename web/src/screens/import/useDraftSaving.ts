// The review is kept in local storage after every change, but not in the
// change's own frame: serialising a long review and writing it would hold back
// the paint of the edit. The write runs in the first task after the next
// frame (a hidden page draws no frames: then after a short wait), and
// changes made before it ride along. The wait is kept that short because the
// shell closes the window without telling the page. What is still waiting is
// written at once when the review is left (another screen, the page hidden)
// or sent, and dropped when the rows were added, so a late write never brings
// an added review back.
import { useCallback, useEffect, useRef } from "react";
import { afterNextPaint } from "../../afterNextPaint";
import { removeDraft, saveDraft } from "./draft";
import type { Review } from "./review";

export interface DraftSaving {
  /** Writes the waiting change now. */
  flush: () => void;
  /** Forgets the waiting change and removes the kept draft. */
  discard: () => void;
}

export function useDraftSaving(review: Review | null): DraftSaving {
  const waiting = useRef<Review | null>(null);
  const cancelWrite = useRef<(() => void) | null>(null);

  const cancelWaitingWrite = useCallback(() => {
    cancelWrite.current?.();
    cancelWrite.current = null;
  }, []);

  const flush = useCallback(() => {
    cancelWaitingWrite();
    const next = waiting.current;
    waiting.current = null;
    if (next) saveDraft(next);
  }, [cancelWaitingWrite]);

  const discard = useCallback(() => {
    cancelWaitingWrite();
    waiting.current = null;
    removeDraft();
  }, [cancelWaitingWrite]);

  useEffect(() => {
    if (!review) return;
    waiting.current = review;
    cancelWrite.current ??= afterNextPaint(flush);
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
