// Finance's sections with their tabs: Spending, Wealth and Insights (Today
// sits in the frame's own screens). Each section's path forwards to its first
// tab.
import { createRoute } from "@tanstack/react-router";
import { accountQueries } from "../queries/accounts";
import { dashboardQueries } from "../queries/dashboard";
import { budgetQueries } from "../queries/budget";
import { expenseQueries } from "../queries/expenses";
import { monthOfPeriod } from "../search";
import { periodDeps } from "../screens/selectedMonth";
import { insightsQueries } from "../queries/insights";
import { ProjectionScreen } from "../screens/insights/ProjectionScreen";
import { RetirementScreen } from "../screens/insights/RetirementScreen";
import { DEFAULT_TREND_WINDOW, TrendsScreen } from "../screens/insights/TrendsScreen";
import { YearSummaryScreen } from "../screens/insights/YearSummaryScreen";
import { TransactionsScreen } from "../screens/spending/TransactionsScreen";
import { RouteError } from "../shell/RouteError";
import { forwardToFirstTab, pendingScreen } from "./build";
import { shellRoute } from "./shell";

const spendingRoute = createRoute({ getParentRoute: () => shellRoute, path: "/spending" });
const transactionsRoute = createRoute({
  getParentRoute: () => spendingRoute,
  path: "transactions",
  loaderDeps: periodDeps,
  loader: ({ context, deps }) => {
    void context.queryClient.prefetchQuery(expenseQueries.month(monthOfPeriod(deps.period)));
    void context.queryClient.prefetchQuery(budgetQueries.allCategories());
    void context.queryClient.prefetchQuery(budgetQueries.groups());
    void context.queryClient.prefetchQuery(accountQueries.accounts());
  },
  component: TransactionsScreen,
  errorComponent: RouteError,
});
const wealthRoute = createRoute({ getParentRoute: () => shellRoute, path: "/wealth" });
const insightsRoute = createRoute({ getParentRoute: () => shellRoute, path: "/insights" });
const trendsRoute = createRoute({
  getParentRoute: () => insightsRoute,
  path: "trends",
  loader: ({ context }) => {
    void context.queryClient.prefetchQuery(insightsQueries.trends(DEFAULT_TREND_WINDOW));
  },
  component: TrendsScreen,
  errorComponent: RouteError,
});
const yearSummaryRoute = createRoute({
  getParentRoute: () => insightsRoute,
  path: "year-summary",
  loader: ({ context }) => {
    void context.queryClient.prefetchQuery(dashboardQueries.yearlySummary(new Date().getFullYear()));
  },
  component: YearSummaryScreen,
  errorComponent: RouteError,
});
const projectionRoute = createRoute({
  getParentRoute: () => insightsRoute,
  path: "projection",
  loader: ({ context }) => {
    void context.queryClient.prefetchQuery(insightsQueries.projectionInput());
  },
  component: ProjectionScreen,
  errorComponent: RouteError,
});
const retirementRoute = createRoute({
  getParentRoute: () => insightsRoute,
  path: "retirement",
  loader: ({ context }) => {
    void context.queryClient.prefetchQuery(insightsQueries.retirementInput());
  },
  component: RetirementScreen,
  errorComponent: RouteError,
});

export const financeSections = [
  spendingRoute.addChildren([
    forwardToFirstTab(spendingRoute, "/spending/budget"),
    pendingScreen(spendingRoute, "budget", "nav.budget"),
    transactionsRoute,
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
    trendsRoute,
    yearSummaryRoute,
    projectionRoute,
    retirementRoute,
  ]),
] as const;
