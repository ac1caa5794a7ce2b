// Finance's sections with their tabs: Spending, Wealth and Insights (Today
// sits in the frame's own screens). Each section's path forwards to its first
// tab.
import { createRoute } from "@tanstack/react-router";
import { forwardToFirstTab, pendingScreen } from "./build";
import { shellRoute } from "./shell";

const spendingRoute = createRoute({ getParentRoute: () => shellRoute, path: "/spending" });
const wealthRoute = createRoute({ getParentRoute: () => shellRoute, path: "/wealth" });
const insightsRoute = createRoute({ getParentRoute: () => shellRoute, path: "/insights" });

export const financeSections = [
  spendingRoute.addChildren([
    forwardToFirstTab(spendingRoute, "/spending/budget"),
    pendingScreen(spendingRoute, "budget", "nav.budget"),
    pendingScreen(spendingRoute, "transactions", "nav.transactions"),
    pendingScreen(spendingRoute, "income", "nav.income"),
    pendingScreen(spendingRoute, "recurring", "nav.recurring"),
  ]),
  wealthRoute.addChildren([
    forwardToFirstTab(wealthRoute, "/wealth/accounts"),
    pendingScreen(wealthRoute, "accounts", "nav.accounts"),
    pendingScreen(wealthRoute, "projects", "nav.projects"),
    pendingScreen(wealthRoute, "assets", "nav.whatYouOwn"),
    pendingScreen(wealthRoute, "net-worth", "nav.netWorth"),
    pendingScreen(wealthRoute, "where-to-put-your-money", "nav.whereToPutYourMoney"),
  ]),
  insightsRoute.addChildren([
    forwardToFirstTab(insightsRoute, "/insights/trends"),
    pendingScreen(insightsRoute, "trends", "nav.trends"),
    pendingScreen(insightsRoute, "year-summary", "nav.yearSummary"),
    pendingScreen(insightsRoute, "projection", "nav.projection"),
    pendingScreen(insightsRoute, "retirement", "nav.retirement"),
  ]),
] as const;
