// Finance's sections with their tabs: Spending, Wealth and Insights (Today
// sits in the frame's own screens). Each section's path forwards to its first
// tab.
import { createRoute } from "@tanstack/react-router";
import { accountQueries } from "../queries/accounts";
import { budgetQueries } from "../queries/budget";
import { dashboardQueries } from "../queries/dashboard";
import { expenseQueries } from "../queries/expenses";
import { netWorthQueries } from "../queries/netWorth";
import { monthOfPeriod } from "../search";
import { periodDeps } from "../screens/selectedMonth";
import { TransactionsScreen } from "../screens/spending/TransactionsScreen";
import { AccountsScreen } from "../screens/wealth/accounts/AccountsScreen";
import { AssetsScreen } from "../screens/wealth/assets/AssetsScreen";
import { NetWorthScreen } from "../screens/wealth/networth/NetWorthScreen";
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
const accountsRoute = createRoute({
  getParentRoute: () => wealthRoute,
  path: "accounts",
  loader: ({ context }) => {
    void context.queryClient.prefetchQuery(accountQueries.accounts());
    void context.queryClient.prefetchQuery(dashboardQueries.netWorth());
  },
  component: AccountsScreen,
  errorComponent: RouteError,
});
const assetsRoute = createRoute({
  getParentRoute: () => wealthRoute,
  path: "assets",
  loader: ({ context }) => {
    void context.queryClient.prefetchQuery(accountQueries.assets());
    void context.queryClient.prefetchQuery(dashboardQueries.netWorth());
  },
  component: AssetsScreen,
  errorComponent: RouteError,
});
const netWorthRoute = createRoute({
  getParentRoute: () => wealthRoute,
  path: "net-worth",
  loader: ({ context }) => {
    void context.queryClient.prefetchQuery(dashboardQueries.netWorth());
    void context.queryClient.prefetchQuery(netWorthQueries.history("1y"));
    void context.queryClient.prefetchQuery(netWorthQueries.change("1y"));
  },
  component: NetWorthScreen,
  errorComponent: RouteError,
});
const insightsRoute = createRoute({ getParentRoute: () => shellRoute, path: "/insights" });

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
    accountsRoute,
    pendingScreen(wealthRoute, "projects", "nav.projects"),
    assetsRoute,
    netWorthRoute,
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
