// After a route change made from the keyboard, focus moves to the new
// screen's heading (or the main area), as a screen reader would expect; a
// change made with the pointer leaves focus alone.
import { useRouter } from "@tanstack/react-router";
import { useEffect } from "react";

let lastInputWasKeyboard = false;

function trackInputModality(): () => void {
  const onKey = (event: KeyboardEvent) => {
    if (event.key === "Enter" || event.key === " " || event.key.startsWith("Arrow")) lastInputWasKeyboard = true;
  };
  const onPointer = () => {
    lastInputWasKeyboard = false;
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
    const stopTracking = trackInputModality();
    const unsubscribe = router.subscribe("onResolved", (event) => {
      if (!event.pathChanged || !lastInputWasKeyboard) return;
      // Wait a frame so the new screen's heading is in the document.
      requestAnimationFrame(focusSurface);
    });
    return () => {
      stopTracking();
      unsubscribe();
    };
  }, [router]);
}
