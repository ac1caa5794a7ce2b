// Today: the chosen month at a glance. Each card reads its own figures and
// shows its own loading, empty and error states, so one failing read never
// blanks the screen.
import { useQuery } from "@tanstack/react-query";
import { Link } from "@tanstack/react-router";
import { Upload } from "lucide-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { PRIMARY_BUTTON, SECONDARY_BUTTON } from "../../components/FormField";
import { useMoney } from "../../components/Money";
import { SurfaceHeading } from "../../components/SurfaceHeading";
import { formatIsoDate, formatMonthYear } from "../../dates";
import { expenseQueries } from "../../queries/expenses";
import { onboardingQueries } from "../../queries/onboarding";
import { readStored, STORAGE_KEYS, writeStored } from "../../storage";
import { useSelectedMonth } from "../selectedMonth";
import { FinancialHealthCard } from "./FinancialHealthCard";
import { BudgetRemainingCard, CashFlowCard, SpendingBreakdownCard, TopCategoriesCard } from "./MonthCards";
import { WealthRow, YearToDateCard } from "./WealthCards";

export function TodayScreen() {
  const { t, i18n } = useTranslation();
  const period = useSelectedMonth();
  const monthTitle = formatMonthYear(period.year, period.month, i18n.language);
  return (
    <div className="flex flex-col gap-section-gap">
      <header className="flex flex-wrap items-start justify-between gap-3">
        <div className="space-y-1">
          <SurfaceHeading>{t("nav.today")}</SurfaceHeading>
          <LastExpenseLine />
        </div>
        <Link to="/import" className={PRIMARY_BUTTON}>
          <Upload aria-hidden className="size-4" />
          {t("dashboard.importStatement")}
        </Link>
      </header>
      <SetupBanner />
      <div className="grid gap-grid-gap lg:grid-cols-3">
        <BudgetRemainingCard period={period} monthTitle={monthTitle} />
        <CashFlowCard period={period} />
        <FinancialHealthCard />
      </div>
      <div className="grid gap-grid-gap sm:grid-cols-2 lg:grid-cols-4 xl:grid-cols-6">
        <WealthRow />
      </div>
      <YearToDateCard year={period.year} />
      <TopCategoriesCard period={period} monthTitle={monthTitle} />
      <SpendingBreakdownCard period={period} monthTitle={monthTitle} />
    </div>
  );
}

function LastExpenseLine() {
  const { t, i18n } = useTranslation();
  const money = useMoney();
  const latest = useQuery(expenseQueries.latest());
  if (!latest.isSuccess) return null;
  if (!latest.data) return <p className="text-caption text-ink-dim">{t("dashboard.noExpensesYet")}</p>;
  return (
    <p className="text-caption text-ink-dim">
      {t("dashboard.lastExpense", {
        date: formatIsoDate(latest.data.date, i18n.language),
        merchant: latest.data.merchant,
        amount: money.text(latest.data.amount_cents),
      })}
    </p>
  );
}

function SetupBanner() {
  const { t } = useTranslation();
  const status = useQuery(onboardingQueries.status());
  const [dismissed, setDismissed] = useState(() => readStored(STORAGE_KEYS.financeOnboardingDismissed) === "true");
  if (!status.data?.setup_incomplete || dismissed) return null;
  return (
    <section aria-labelledby="setup-banner-title" className="flex flex-wrap items-center gap-3 rounded-xl border border-caution bg-caution-bg p-card-pad text-caution-ink">
      <div className="min-w-0 flex-1 space-y-1">
        <h2 id="setup-banner-title" className="text-h3">
          {t("dashboard.setupIncompleteTitle")}
        </h2>
        <p className="text-body">{t("dashboard.setupIncompleteBody")}</p>
      </div>
      <Link to="/onboarding" className={PRIMARY_BUTTON}>
        {t("dashboard.setupIncompleteCta")}
      </Link>
      <button
        type="button"
        onClick={() => {
          writeStored(STORAGE_KEYS.financeOnboardingDismissed, "true");
          setDismissed(true);
        }}
        className={SECONDARY_BUTTON}
      >
        {t("dashboard.setupIncompleteDismiss")}
      </button>
    </section>
  );
}
