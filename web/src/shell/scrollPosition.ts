// The main area is one scrolling element shared by every screen, so left to
// itself it keeps its offset from one screen to the next: a screen would open
// part way down, its header and first buttons out of view. Every navigation to
// another screen starts it at the top; the browser's back and forward bring
// back the offset that history entry was left at. Another month of the same
// screen keeps the offset.
import { useLocation, useRouter } from "@tanstack/react-router";
import { useEffect, useLayoutEffect, useRef, type RefObject } from "react";

type HistoryMove = "PUSH" | "REPLACE" | "BACK" | "FORWARD" | "GO";

/** Where the main area starts after a move to another screen. */
export function offsetAfterMove(move: HistoryMove, saved: number | undefined): number {
  return move === "BACK" || move === "FORWARD" || move === "GO" ? (saved ?? 0) : 0;
}

/** The main area's ref, for the scrolling element every screen is drawn in. */
export function useScreenStartsAtTop(): RefObject<HTMLElement | null> {
  const main = useRef<HTMLElement>(null);
  const router = useRouter();
  const pathname = useLocation({ select: (location) => location.pathname });
  const entry = useLocation({ select: (location) => location.state.__TSR_key ?? location.href });
  const lastMove = useRef<HistoryMove>("PUSH");
  const offsets = useRef(new Map<string, number>());
  const leaving = useRef(entry);
  const shownPath = useRef(pathname);

  // The history tells how the page moved before the router draws the new
  // screen, while the area still shows the entry being left.
  useEffect(
    () =>
      router.history.subscribe(({ action }) => {
        lastMove.current = action.type;
        if (main.current) offsets.current.set(leaving.current, main.current.scrollTop);
      }),
    [router],
  );

  // Before the new screen is painted, so it never shows at the old offset.
  useLayoutEffect(() => {
    leaving.current = entry;
    if (pathname === shownPath.current) return;
    shownPath.current = pathname;
    if (main.current) main.current.scrollTop = offsetAfterMove(lastMove.current, offsets.current.get(entry));
  }, [pathname, entry]);
  return main;
}
