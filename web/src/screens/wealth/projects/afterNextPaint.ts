// Work that must not share a frame with what the person just did: run in the
// first task after the next frame. A hidden page draws no frames, so the work
// also runs after a short wait when no frame comes; it runs once either way.

/** Longest wait for a frame before `run` goes ahead without one. */
export const NO_FRAME_WAIT_MS = 250;

export function afterNextPaint(run: () => void): void {
  let done = false;
  const once = () => {
    if (done) return;
    done = true;
    clearTimeout(fallback);
    run();
  };
  const fallback = setTimeout(once, NO_FRAME_WAIT_MS);
  requestAnimationFrame(() => setTimeout(once, 0));
}
