// The module rail: the wordmark (collapses or expands the rail), the three
// modules, and at its foot amounts, theme, language, Settings, the support
// link and the version. Collapsed it is 52px wide and opens over the page
// while the pointer is on it or focus is inside it; Up and Down move between
// its controls.
import { useQuery } from "@tanstack/react-query";
import { Link, useLocation } from "@tanstack/react-router";
import { Bot, Car, Coffee, Eye, EyeOff, Languages, Monitor, Moon, Settings, Sun, Wallet } from "lucide-react";
import { useState, type KeyboardEvent, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { plugins } from "../bridge";
import { toLanguage } from "../i18n";
import { appQueries } from "../queries/app";
import { nextTheme, setRailCollapsed, setTheme, setValuesHidden, usePreferences, type ThemeChoice } from "../preferences";
import type { AppPath } from "../appPath";
import { moduleOf, type ModuleId } from "./modules";

export const SUPPORT_URL = "https://lodra.app/support";

const THEME_ICON: Record<ThemeChoice, typeof Sun> = { light: Sun, dark: Moon, system: Monitor };

const MODULES: Array<{ id: ModuleId; to: AppPath; labelKey: string; icon: typeof Wallet }> = [
  { id: "finance", to: "/", labelKey: "sidebar.finance", icon: Wallet },
  { id: "car", to: "/car", labelKey: "sidebar.car", icon: Car },
  { id: "ai", to: "/ai", labelKey: "sidebar.ai", icon: Bot },
];

/** Up and Down move focus between the rail's controls. */
function moveFocus(event: KeyboardEvent<HTMLElement>) {
  if (event.key !== "ArrowDown" && event.key !== "ArrowUp") return;
  const items = Array.from(event.currentTarget.querySelectorAll<HTMLElement>("[data-rail-item]"));
  const index = items.indexOf(document.activeElement as HTMLElement);
  if (index < 0) return;
  event.preventDefault();
  const next = (index + (event.key === "ArrowDown" ? 1 : -1) + items.length) % items.length;
  items[next].focus();
}

const itemClass =
  "relative flex min-h-target w-full items-center gap-3 rounded-md px-[13px] py-1.5 text-label text-rail-ink hover:bg-hover hover:text-ink";

function RailLabel({ expanded, children }: { expanded: boolean; children: ReactNode }) {
  // Long labels (French) wrap to a second line rather than lose their end.
  return <span className={expanded ? "min-w-0 text-left leading-tight break-words" : "sr-only"}>{children}</span>;
}

export function ModuleRail() {
  const { t, i18n } = useTranslation();
  const pathname = useLocation({ select: (location) => location.pathname });
  const { railCollapsed, theme, valuesHidden } = usePreferences();
  const [hovered, setHovered] = useState(false);
  const [focusInside, setFocusInside] = useState(false);
  const [announcement, setAnnouncement] = useState("");
  const version = useQuery(appQueries.version());

  const expanded = !railCollapsed || hovered || focusInside;
  const activeModule = moduleOf(pathname);
  const otherLanguage = toLanguage(i18n.language) === "fr" ? "en" : "fr";
  const ThemeIcon = THEME_ICON[theme];

  const switchLanguage = async () => {
    await i18n.changeLanguage(otherLanguage);
    setAnnouncement(i18n.t("shell.languageChanged"));
  };

  return (
    <div className="relative h-full shrink-0" style={{ width: railCollapsed ? 52 : 192 }}>
      <nav
        aria-label={t("sidebar.moduleNav")}
        data-expanded={expanded}
        className="absolute inset-y-0 left-0 z-30 flex flex-col overflow-hidden border-r border-rail-line bg-rail py-2 transition-[width] duration-150"
        style={{ width: expanded ? 192 : 52, boxShadow: railCollapsed && expanded ? "var(--floating-shadow)" : undefined }}
        onPointerEnter={() => setHovered(true)}
        onPointerLeave={() => setHovered(false)}
        onFocus={() => setFocusInside(true)}
        onBlur={(event) => {
          if (!event.currentTarget.contains(event.relatedTarget as Node | null)) setFocusInside(false);
        }}
        onKeyDown={moveFocus}
      >
        <button
          type="button"
          data-rail-item
          data-wordmark
          className="mx-1.5 mb-3 flex min-h-target items-center rounded-md px-1.5 py-1 text-left"
          aria-label={railCollapsed ? t("sidebar.expandSidebar") : t("sidebar.collapseSidebar")}
          aria-expanded={!railCollapsed}
          onClick={() => setRailCollapsed(!railCollapsed)}
        >
          {/* The glyph is the wordmark's first letter: the rest follows it with no gap, so it reads "Lodra". */}
          <span aria-hidden className={`bg-logo grid h-7 w-5 shrink-0 place-items-center rounded-md text-h2 text-white ${expanded ? "" : "mx-1"}`}>
            L
          </span>
          <span className={expanded ? "pl-px text-h2 text-ink" : "sr-only"}>odra</span>
        </button>

        <ul className="flex flex-col gap-0.5 px-1.5">
          {MODULES.map(({ id, to, labelKey, icon: Icon }) => {
            const active = activeModule === id;
            return (
              <li key={id}>
                <Link
                  to={to}
                  data-rail-item
                  aria-current={active ? "page" : undefined}
                  className={`${itemClass} ${active ? "bg-rail-on text-rail-on-ink" : ""}`}
                >
                  {active && <span aria-hidden className="absolute inset-y-1 left-0 w-[3px] rounded-r bg-brand" />}
                  <Icon aria-hidden className="size-[18px] shrink-0" />
                  <RailLabel expanded={expanded}>{t(labelKey)}</RailLabel>
                </Link>
              </li>
            );
          })}
        </ul>

        <div className="mt-auto flex flex-col gap-0.5 px-1.5">
          <button type="button" data-rail-item className={itemClass} onClick={() => setValuesHidden(!valuesHidden)}>
            {valuesHidden ? <Eye aria-hidden className="size-[18px] shrink-0" /> : <EyeOff aria-hidden className="size-[18px] shrink-0" />}
            <RailLabel expanded={expanded}>{valuesHidden ? t("sidebar.showValues") : t("sidebar.hideValues")}</RailLabel>
          </button>
          <button type="button" data-rail-item className={itemClass} onClick={() => setTheme(nextTheme(theme))}>
            <ThemeIcon aria-hidden className="size-[18px] shrink-0" />
            <RailLabel expanded={expanded}>{t(`sidebar.${theme}`)}</RailLabel>
          </button>
          <button type="button" data-rail-item lang={otherLanguage} className={itemClass} onClick={() => void switchLanguage()}>
            <Languages aria-hidden className="size-[18px] shrink-0" />
            <RailLabel expanded={expanded}>{otherLanguage === "fr" ? t("sidebar.french") : t("sidebar.english")}</RailLabel>
          </button>
          <Link
            to="/settings"
            data-rail-item
            aria-current={activeModule === "settings" ? "page" : undefined}
            className={`${itemClass} ${activeModule === "settings" ? "bg-rail-on text-rail-on-ink" : ""}`}
          >
            {activeModule === "settings" && <span aria-hidden className="absolute inset-y-1 left-0 w-[3px] rounded-r bg-brand" />}
            <Settings aria-hidden className="size-[18px] shrink-0" />
            <RailLabel expanded={expanded}>{t("sidebar.settings")}</RailLabel>
          </Link>
          <button
            type="button"
            data-rail-item
            className={itemClass}
            onClick={() => plugins.openUrl(SUPPORT_URL).catch((error) => console.error(error))}
          >
            <Coffee aria-hidden className="size-[18px] shrink-0" />
            <RailLabel expanded={expanded}>{t("sidebar.buyMeACoffee")}</RailLabel>
          </button>
          {expanded && version.data && <p className="px-[13px] pt-1 text-micro text-ink-faint">v{version.data}</p>}
        </div>
        <div aria-live="polite" className="sr-only">
          {announcement}
        </div>
      </nav>
    </div>
  );
}
