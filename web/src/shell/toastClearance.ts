// Room at the foot of a page that scrolls, so that its last controls can be
// scrolled clear of a toast in the bottom-right corner. A page that fits the
// window gets none: there it would only add a scrollbar.
import { useLayoutEffect, useState, type RefObject } from "react";

/**
 * Whether the column's content is taller than the scrolling area that holds
 * it; `shown` says whether the column is on screen (it comes and goes with the
 * routes that fill the height).
 */
export function useScrollsPastWindow(area: RefObject<HTMLElement | null>, column: RefObject<HTMLElement | null>, shown: boolean): boolean {
  const [scrolls, setScrolls] = useState(false);
  useLayoutEffect(() => {
    const outer = area.current;
    const inner = column.current;
    if (!shown || !outer || !inner || typeof ResizeObserver === "undefined") return;
    const measure = () => {
      const style = getComputedStyle(inner);
      const content = inner.offsetHeight - parseFloat(style.paddingTop) - parseFloat(style.paddingBottom);
      // With the top padding counted twice: the foot keeps the same margin as the head.
      setScrolls(content + 2 * parseFloat(style.paddingTop) > outer.clientHeight);
    };
    const observer = new ResizeObserver(measure);
    observer.observe(outer);
    observer.observe(inner);
    measure();
    return () => observer.disconnect();
  }, [area, column, shown]);
  return scrolls;
}
