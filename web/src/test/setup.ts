// Test set-up: DOM matchers, a clean page and storage between tests, and the
// browser features jsdom lacks that the page's primitives use.
import "@testing-library/jest-dom/vitest";
import { cleanup, configure } from "@testing-library/react";
import { toast } from "sonner";
import { afterEach, beforeEach } from "vitest";
import { setTransport } from "../bridge";
import { reloadPreferences } from "../preferences";

// A wait gives up only when its condition plainly never comes: on a loaded
// machine a screen rendered on jsdom beside the other test files can take
// seconds to get there without anything being wrong.
configure({ asyncUtilTimeout: 60_000 });

// The toaster's stylesheet, inserted when its module loads, is the only one
// on the test page and hides nothing, yet jsdom matches each of its rules
// against an element and all its ancestors on every role or accessible-name
// query; without it those queries cost a fraction.
for (const sheet of document.head.querySelectorAll("style")) sheet.remove();

if (!window.matchMedia) {
  window.matchMedia = (query: string) =>
    ({
      matches: false,
      media: query,
      onchange: null,
      addEventListener: () => {},
      removeEventListener: () => {},
      addListener: () => {},
      removeListener: () => {},
      dispatchEvent: () => false,
    }) as MediaQueryList;
}

class NoopResizeObserver {
  observe() {}
  unobserve() {}
  disconnect() {}
}
globalThis.ResizeObserver ??= NoopResizeObserver as unknown as typeof ResizeObserver;
Element.prototype.scrollIntoView ??= () => {};
// jsdom lays nothing out: a virtualised list's scroll area reports a fixed
// viewport so its rows are drawn.
Object.defineProperty(HTMLElement.prototype, "clientHeight", {
  configurable: true,
  get(this: HTMLElement) {
    return this.hasAttribute("data-virtual-scroll") ? 600 : 0;
  },
});
window.scrollTo = () => {};
Element.prototype.hasPointerCapture ??= () => false;
Element.prototype.releasePointerCapture ??= () => {};

// The entry page's second mount point, for slide-over panels.
beforeEach(() => {
  const slideOverRoot = document.createElement("div");
  slideOverRoot.id = "slide-over-root";
  document.body.append(slideOverRoot);
});

afterEach(() => {
  // Toasts live in the toaster's module-wide store; none may leak into the next test.
  toast.dismiss();
  cleanup();
  setTransport(null);
  window.localStorage.clear();
  reloadPreferences();
  document.documentElement.className = "";
  document.body.innerHTML = "";
});
