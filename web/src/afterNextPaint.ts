// Work that must not share a frame with what the person just did (a save, a
// draft write): run in the first task after the next frame. A hidden page draws
// no frames, so the work also runs after a short wait when no frame comes; it
// runs once either way, unless cancelled first.

/** Longest wait for a frame before `run` goes ahead without one. */
export const NO_FRAME_WAIT_MS = 250;

/** Schedules `run`; gives back its cancel. */
export function afterNextPaint(run: () => void): () => void {
  let done = false;
  let afterFrame: ReturnType<typeof setTimeout> | undefined;
  const cancel = () => {
    done = true;
    cancelAnimationFrame(frame);
    clearTimeout(afterFrame);
    clearTimeout(fallback);
  };
  const once = () => {
    if (done) return;
    cancel();
    run();
  };
  const fallback = setTimeout(once, NO_FRAME_WAIT_MS);
  const frame = requestAnimationFrame(() => {
    afterFrame = setTimeout(once, 0);
  });
  return cancel;
}
