// Finance's sections with their tabs: Spending, Wealth and Insights (Today
// sits in the frame's own screens). Each section's path forwards to its first
// tab.
import { createRoute } from "@tanstack/react-router";
import { accountQueries } from "../queries/accounts";
import { budgetQueries } from "../queries/budget";
import { expenseQueries } from "../queries/expenses";
import { incomeQueries } from "../queries/income";
import { recurringQueries } from "../queries/recurring";
import { BudgetScreen } from "../screens/budget/BudgetScreen";
import { IncomeScreen } from "../screens/income/IncomeScreen";
import { RecurringScreen } from "../screens/recurring/RecurringScreen";
import { periodDeps } from "../screens/selectedMonth";
import { TransactionsScreen } from "../screens/spending/TransactionsScreen";
import { monthOfPeriod } from "../search";
import { financialHealthQueries } from "../queries/financialHealth";
import { WhereToPutYourMoneyScreen } from "../screens/wealth/money/WhereToPutYourMoneyScreen";
import { projectQueries } from "../queries/projects";
import { ProjectsScreen } from "../screens/wealth/projects/ProjectsScreen";
import { RouteError } from "../shell/RouteError";
import { forwardToFirstTab, pendingScreen } from "./build";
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
    pendingScreen(wealthRoute, "accounts", "nav.accounts"),
    projectsRoute,
    pendingScreen(wealthRoute, "assets", "nav.whatYouOwn"),
    pendingScreen(wealthRoute, "net-worth", "nav.netWorth"),
    whereToPutYourMoneyRoute,
  ]),
  insightsRoute.addChildren([
    forwardToFirstTab(insightsRoute, "/insights/trends"),
    pendingScreen(insightsRoute, "trends", "nav.trends"),
    pendingScreen(insightsRoute, "year-summary", "nav.yearSummary"),
    pendingScreen(insightsRoute, "projection", "nav.projection"),
    pendingScreen(insightsRoute, "retirement", "nav.retirement"),
  ]),
] as const;
