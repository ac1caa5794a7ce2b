// After a route change made from the keyboard, focus moves to the new
// screen's heading (or the main area), as a screen reader would expect; a
// change made with the pointer leaves focus alone.
//
// What was used last is remembered by the shell that listens, not by the
// module: a shell mounted anew (after the picker, or in the next test) starts
// from the pointer instead of inheriting a key press it never saw.
import { useRouter } from "@tanstack/react-router";
import { useEffect } from "react";

interface InputModality {
  lastWasKeyboard: boolean;
}

function trackInputModality(modality: InputModality): () => void {
  const onKey = (event: KeyboardEvent) => {
    if (event.key === "Enter" || event.key === " " || event.key.startsWith("Arrow")) modality.lastWasKeyboard = true;
  };
  const onPointer = () => {
    modality.lastWasKeyboard = false;
  };
  window.addEventListener("keydown", onKey, true);
  window.addEventListener("pointerdown", onPointer, true);
  return () => {
    window.removeEventListener("keydown", onKey, true);
    window.removeEventListener("pointerdown", onPointer, true);
  };
}

export function focusSurface(): void {
  const target =
    document.querySelector<HTMLElement>("[data-surface-heading]") ?? document.getElementById("main-content");
  target?.focus({ preventScroll: false });
}

export function useKeyboardRouteFocus(): void {
  const router = useRouter();
  useEffect(() => {
    const modality: InputModality = { lastWasKeyboard: false };
    const stopTracking = trackInputModality(modality);
    const unsubscribe = router.subscribe("onResolved", (event) => {
      if (!event.pathChanged || !modality.lastWasKeyboard) return;
      // Wait a frame so the new screen's heading is in the document.
      requestAnimationFrame(focusSurface);
    });
    return () => {
      stopTracking();
      unsubscribe();
    };
  }, [router]);
}
