// The heading of a screen. After a route change made from the keyboard, focus
// moves here (see useKeyboardRouteFocus), so screen-reader users hear where
// they landed.
import type { ReactNode } from "react";

export function SurfaceHeading({ children, className = "" }: { children: ReactNode; className?: string }) {
  return (
    <h1 data-surface-heading tabIndex={-1} className={`text-h1 text-ink outline-none ${className}`}>
      {children}
    </h1>
  );
}
