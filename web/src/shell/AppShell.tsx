// The frame every route but the picker shares: skip link, module rail, top
// bar with the profile control, section navigation with the month navigator,
// the main area, the quick chat (Ctrl+K or Cmd+K) and the update check.
import { Outlet, useLocation } from "@tanstack/react-router";
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useKeyboardRouteFocus } from "./focus";
import { fillsHeight } from "./modules";
import { ModuleRail } from "./ModuleRail";
import { QuickChatOverlay } from "./QuickChatOverlay";
import { useScreenStartsAtTop } from "./scrollPosition";
import { SectionNav } from "./SectionNav";
import { useScrollsPastWindow } from "./toastClearance";
import { TopBar } from "./TopBar";
import { UpdateDialog } from "./UpdateDialog";

export function AppShell() {
  const { t } = useTranslation();
  const pathname = useLocation({ select: (location) => location.pathname });
  const [chatOpen, setChatOpen] = useState(false);
  useKeyboardRouteFocus();
  const main = useScreenStartsAtTop();
  const column = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if ((event.ctrlKey || event.metaKey) && !event.altKey && event.key.toLowerCase() === "k") {
        event.preventDefault();
        setChatOpen((open) => !open);
      }
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, []);

  const fill = fillsHeight(pathname);
  const scrolls = useScrollsPastWindow(main, column, !fill);
  return (
    <div className="flex h-full bg-bg text-ink">
      <a
        href="#main-content"
        className="sr-only z-50 rounded-md bg-brand text-label text-brand-on focus:not-sr-only focus:fixed focus:top-2 focus:left-2 focus:px-3 focus:py-2"
        onClick={(event) => {
          event.preventDefault();
          document.getElementById("main-content")?.focus();
        }}
      >
        {t("shell.skipToContent")}
      </a>
      <ModuleRail />
      <div className="flex min-w-0 flex-1 flex-col">
        <TopBar onOpenChat={() => setChatOpen(true)} />
        <SectionNav />
        <main
          id="main-content"
          ref={main}
          tabIndex={-1}
          className={fill ? "flex min-h-0 flex-1 flex-col overflow-hidden outline-none" : "min-h-0 flex-1 overflow-y-auto outline-none"}
        >
          {fill ? (
            <Outlet />
          ) : (
            <div ref={column} className={`mx-auto w-full max-w-[1280px] px-page-x pt-page-y ${scrolls ? "pb-toast-clearance" : "pb-page-y"}`}>
              <Outlet />
            </div>
          )}
        </main>
      </div>
      <QuickChatOverlay open={chatOpen} onOpenChange={setChatOpen} />
      <UpdateDialog />
    </div>
  );
}
