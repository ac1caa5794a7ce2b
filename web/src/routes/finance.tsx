// Finance's sections with their tabs: Spending, Wealth and Insights (Today
// sits in the frame's own screens). Each section's path forwards to its first
// tab.
import { createRoute } from "@tanstack/react-router";
import { accountQueries } from "../queries/accounts";
import { budgetQueries } from "../queries/budget";
import { dashboardQueries } from "../queries/dashboard";
import { expenseQueries } from "../queries/expenses";
import { incomeQueries } from "../queries/income";
import { recurringQueries } from "../queries/recurring";
import { BudgetScreen } from "../screens/budget/BudgetScreen";
import { IncomeScreen } from "../screens/income/IncomeScreen";
import { RecurringScreen } from "../screens/recurring/RecurringScreen";
import { periodDeps } from "../screens/selectedMonth";
import { insightsQueries } from "../queries/insights";
import { ProjectionScreen } from "../screens/insights/ProjectionScreen";
import { RetirementScreen } from "../screens/insights/RetirementScreen";
import { DEFAULT_TREND_WINDOW, TrendsScreen } from "../screens/insights/TrendsScreen";
import { YearSummaryScreen } from "../screens/insights/YearSummaryScreen";
import { TransactionsScreen } from "../screens/spending/TransactionsScreen";
import { monthOfPeriod } from "../search";
import { financialHealthQueries } from "../queries/financialHealth";
import { WhereToPutYourMoneyScreen } from "../screens/wealth/money/WhereToPutYourMoneyScreen";
import { netWorthQueries } from "../queries/netWorth";
import { AccountsScreen } from "../screens/wealth/accounts/AccountsScreen";
import { AssetsScreen } from "../screens/wealth/assets/AssetsScreen";
import { NetWorthScreen } from "../screens/wealth/networth/NetWorthScreen";
import { projectQueries } from "../queries/projects";
import { ProjectsScreen } from "../screens/wealth/projects/ProjectsScreen";
import { RouteError } from "../shell/RouteError";
import { forwardToFirstTab } from "./build";
import { shellRoute } from "./shell";

const spendingRoute = createRoute({ getParentRoute: () => shellRoute, path: "/spending" });
const budgetRoute = createRoute({
  getParentRoute: () => spendingRoute,
  path: "budget",
  loaderDeps: periodDeps,
  loader: ({ context, deps }) => {
    const month = monthOfPeriod(deps.period);
    void context.queryClient.prefetchQuery(budgetQueries.summary(month));
    void context.queryClient.prefetchQuery(budgetQueries.groupsForMonth(month));
    void context.queryClient.prefetchQuery(budgetQueries.status(month));
  },
  component: BudgetScreen,
  errorComponent: RouteError,
});

const incomeRoute = createRoute({
  getParentRoute: () => spendingRoute,
  path: "income",
  loaderDeps: periodDeps,
  loader: ({ context, deps }) => {
    const month = monthOfPeriod(deps.period);
    void context.queryClient.prefetchQuery(incomeQueries.sources());
    void context.queryClient.prefetchQuery(incomeQueries.entriesByMonth(month));
    void context.queryClient.prefetchQuery(incomeQueries.total(month));
    void context.queryClient.prefetchQuery(incomeQueries.sourceYearTotals(month.year));
  },
  component: IncomeScreen,
  errorComponent: RouteError,
});

const recurringRoute = createRoute({
  getParentRoute: () => spendingRoute,
  path: "recurring",
  loader: ({ context }) => {
    void context.queryClient.prefetchQuery(recurringQueries.templates());
    void context.queryClient.prefetchQuery(incomeQueries.recurringTemplates());
    void context.queryClient.prefetchQuery(budgetQueries.allCategories());
  },
  component: RecurringScreen,
  errorComponent: RouteError,
});

const transactionsRoute = createRoute({
  getParentRoute: () => spendingRoute,
  path: "transactions",
  loaderDeps: periodDeps,
  loader: ({ context, deps }) => {
    void context.queryClient.prefetchQuery(expenseQueries.month(monthOfPeriod(deps.period)));
    void context.queryClient.prefetchQuery(budgetQueries.allCategories());
    // The names of the month's archived categories that still hold expenses.
    void context.queryClient.prefetchQuery(budgetQueries.status(monthOfPeriod(deps.period)));
    void context.queryClient.prefetchQuery(budgetQueries.groups());
    void context.queryClient.prefetchQuery(accountQueries.accounts());
  },
  component: TransactionsScreen,
  errorComponent: RouteError,
});
const wealthRoute = createRoute({ getParentRoute: () => shellRoute, path: "/wealth" });
const whereToPutYourMoneyRoute = createRoute({
  getParentRoute: () => wealthRoute,
  path: "where-to-put-your-money",
  loader: ({ context }) => {
    void context.queryClient.prefetchQuery(financialHealthQueries.detail());
    void context.queryClient.prefetchQuery(financialHealthQueries.tfsaRoom());
  },
  component: WhereToPutYourMoneyScreen,
  errorComponent: RouteError,
});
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
const projectsRoute = createRoute({
  getParentRoute: () => wealthRoute,
  path: "projects",
  loader: ({ context }) => {
    void context.queryClient.prefetchQuery(projectQueries.projects());
    void context.queryClient.prefetchQuery(projectQueries.savedTotals());
    void context.queryClient.prefetchQuery(projectQueries.pace());
    void context.queryClient.prefetchQuery(projectQueries.suggestion());
    void context.queryClient.prefetchQuery(projectQueries.thumbnails());
  },
  component: ProjectsScreen,
  errorComponent: RouteError,
});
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
    budgetRoute,
    transactionsRoute,
    incomeRoute,
    recurringRoute,
  ]),
  wealthRoute.addChildren([
    forwardToFirstTab(wealthRoute, "/wealth/accounts"),
    accountsRoute,
    projectsRoute,
    assetsRoute,
    netWorthRoute,
    whereToPutYourMoneyRoute,
  ]),
  insightsRoute.addChildren([
    forwardToFirstTab(insightsRoute, "/insights/trends"),
    trendsRoute,
    yearSummaryRoute,
    projectionRoute,
    retirementRoute,
  ]),
] as const;
