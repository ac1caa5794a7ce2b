// Section navigation under the top bar: Finance's four sections with the
// active section's tabs (and the month navigator), Car's two tabs, one tab
// per AI agent, nothing on Settings.
import { Link, useLocation } from "@tanstack/react-router";
import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { AGENTS } from "../agents";
import { MonthNavigator } from "./MonthNavigator";
import { CAR_TABS, FINANCE_SECTIONS, financeSectionOf, moduleOf, showsMonthNavigator, type NavTab } from "./modules";

const sectionClass = "rounded-md px-2.5 py-1 text-label text-ink-dim hover:bg-hover hover:text-ink";
const activeSectionClass = "rounded-md bg-brand-soft px-2.5 py-1 text-label text-brand-ink";
const tabClass = "-mb-px border-b-2 border-transparent px-1 pb-2 pt-1 text-label text-ink-dim hover:text-ink";
const activeTabClass = "-mb-px border-b-2 border-brand px-1 pb-2 pt-1 text-label text-ink";

/** Whether a tab leading to `path` is the one on view. */
function isAt(pathname: string, path: string): boolean {
  return pathname === path || pathname === `${path}/`;
}

function tabProps(active: boolean) {
  return { "aria-current": active ? ("page" as const) : undefined, className: active ? activeTabClass : tabClass };
}

function TabBar({ label, children }: { label: string; children: ReactNode }) {
  return (
    <nav aria-label={label} className="flex gap-4 overflow-x-auto border-b border-line px-page-x pt-1">
      {children}
    </nav>
  );
}

function Tabs({ tabs, pathname, label }: { tabs: readonly NavTab[]; pathname: string; label: string }) {
  const { t } = useTranslation();
  if (tabs.length === 0) return null;
  return (
    <TabBar label={label}>
      {tabs.map((tab) => (
        <Link key={tab.to} to={tab.to} {...tabProps(isAt(pathname, tab.to))}>
          {t(tab.labelKey)}
        </Link>
      ))}
    </TabBar>
  );
}

/** One tab per agent, each leading to the agent's own screen. */
function AgentTabs({ pathname }: { pathname: string }) {
  const { t } = useTranslation();
  return (
    <TabBar label={t("nav.aiNav")}>
      {AGENTS.map((agent) => (
        <Link key={agent.id} to="/ai/$agentId" params={{ agentId: agent.id }} {...tabProps(isAt(pathname, `/ai/${agent.id}`))}>
          {t(agent.nameKey)}
        </Link>
      ))}
    </TabBar>
  );
}

export function SectionNav() {
  const { t } = useTranslation();
  const pathname = useLocation({ select: (location) => location.pathname });
  const module = moduleOf(pathname);

  if (module === "settings") return null;
  if (module === "car") return <Tabs tabs={CAR_TABS} pathname={pathname} label={t("nav.carNav")} />;
  if (module === "ai") return <AgentTabs pathname={pathname} />;

  const activeSection = financeSectionOf(pathname);
  return (
    <div className="shrink-0 bg-chrome">
      <div className="flex flex-wrap items-center gap-2 px-page-x py-2">
        <nav aria-label={t("nav.financeNav")} className="flex gap-1">
          {FINANCE_SECTIONS.map((section) => {
            const active = activeSection?.id === section.id;
            return (
              <Link key={section.id} to={section.to} aria-current={active ? "page" : undefined} className={active ? activeSectionClass : sectionClass}>
                {t(section.labelKey)}
              </Link>
            );
          })}
        </nav>
        {showsMonthNavigator(pathname) && (
          <div className="ml-auto">
            <MonthNavigator />
          </div>
        )}
      </div>
      {activeSection && <Tabs tabs={activeSection.tabs} pathname={pathname} label={t(activeSection.labelKey)} />}
      {activeSection?.tabs.length === 0 && <div className="border-b border-line" />}
    </div>
  );
}
