// Where a path belongs: its module (for the rail), its section and tabs (for
// the section navigation), and whether it shows the month navigator. Tabs
// name their target as a path of the router, so a tab to a path that does not
// exist does not compile.
import type { AppPath } from "../appPath";

export type ModuleId = "finance" | "car" | "ai" | "settings";

export function moduleOf(pathname: string): ModuleId {
  if (pathname === "/car" || pathname.startsWith("/car/")) return "car";
  if (pathname === "/ai" || pathname.startsWith("/ai/")) return "ai";
  if (pathname === "/settings" || pathname.startsWith("/settings/")) return "settings";
  return "finance";
}

export interface NavTab {
  to: AppPath;
  labelKey: string;
}

export interface FinanceSection extends NavTab {
  id: "today" | "spending" | "wealth" | "insights";
  tabs: NavTab[];
}

export const FINANCE_SECTIONS: readonly FinanceSection[] = [
  { id: "today", to: "/", labelKey: "nav.today", tabs: [] },
  {
    id: "spending",
    to: "/spending/budget",
    labelKey: "nav.spending",
    tabs: [
      { to: "/spending/budget", labelKey: "nav.budget" },
      { to: "/spending/transactions", labelKey: "nav.transactions" },
      { to: "/spending/income", labelKey: "nav.income" },
      { to: "/spending/recurring", labelKey: "nav.recurring" },
    ],
  },
  {
    id: "wealth",
    to: "/wealth/accounts",
    labelKey: "nav.wealth",
    tabs: [
      { to: "/wealth/accounts", labelKey: "nav.accounts" },
      { to: "/wealth/projects", labelKey: "nav.projects" },
      { to: "/wealth/assets", labelKey: "nav.whatYouOwn" },
      { to: "/wealth/net-worth", labelKey: "nav.netWorth" },
      { to: "/wealth/where-to-put-your-money", labelKey: "nav.whereToPutYourMoney" },
    ],
  },
  {
    id: "insights",
    to: "/insights/trends",
    labelKey: "nav.insights",
    tabs: [
      { to: "/insights/trends", labelKey: "nav.trends" },
      { to: "/insights/year-summary", labelKey: "nav.yearSummary" },
      { to: "/insights/projection", labelKey: "nav.projection" },
      { to: "/insights/retirement", labelKey: "nav.retirement" },
    ],
  },
];

export const CAR_TABS: readonly NavTab[] = [
  { to: "/car", labelKey: "nav.carDashboard" },
  { to: "/car/garage", labelKey: "nav.maintenanceGarage" },
];

/** The finance section a path is in, or nothing (import, profile, set-up...). */
export function financeSectionOf(pathname: string): FinanceSection | undefined {
  if (pathname === "/") return FINANCE_SECTIONS[0];
  return FINANCE_SECTIONS.slice(1).find((section) => pathname.startsWith(`/${section.id}`));
}

/** Today, Spending and Insights show the month navigator. */
export function showsMonthNavigator(pathname: string): boolean {
  const section = financeSectionOf(pathname)?.id;
  return section === "today" || section === "spending" || section === "insights";
}

/** Paths whose main area fills the height without scrolling. */
export function fillsHeight(pathname: string): boolean {
  return pathname.startsWith("/ai/") || pathname === "/picker";
}
