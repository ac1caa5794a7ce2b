// Spending trends: a window of 3, 6 or 12 months, what was spent each month,
// the AI's reading of it and each category's average against its target.
import { useQuery } from "@tanstack/react-query";
import { Link } from "@tanstack/react-router";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { Card, QueryState } from "../../components/Card";
import { ChoiceTabs } from "../../components/ChoiceTabs";
import { EmptyState } from "../../components/EmptyState";
import { PRIMARY_BUTTON } from "../../components/FormField";
import { Money } from "../../components/Money";
import { SurfaceHeading } from "../../components/SurfaceHeading";
import { insightsQueries, TREND_WINDOWS, type TrendWindow } from "../../queries/insights";
import type { SpendingTrends } from "../../records";
import { CategoryAverages } from "./CategoryAverages";
import { longMonthName, MonthlySpendChart } from "./MonthlySpendChart";
import { TrendsInsightPanel } from "./TrendsInsightPanel";
import { completedAverage, monthBars, yearMonthOf } from "./trendsFigures";

export const DEFAULT_TREND_WINDOW: TrendWindow = 6;

const WINDOW_KEYS: Record<TrendWindow, string> = { 3: "spending.period3M", 6: "spending.period6M", 12: "spending.period12M" };

export function TrendsScreen() {
  const { t } = useTranslation();
  const [months, setMonths] = useState<TrendWindow>(DEFAULT_TREND_WINDOW);
  const trends = useQuery(insightsQueries.trends(months));
  const windowLabel = t(WINDOW_KEYS[months]);
  return (
    <div className="flex flex-col gap-section-gap">
      <SurfaceHeading>{t("nav.trends")}</SurfaceHeading>
      <ChoiceTabs
        label={t("nav.trends")}
        choices={TREND_WINDOWS.map((value) => ({ value, label: t(WINDOW_KEYS[value]) }))}
        value={months}
        onChange={setMonths}
      >
        <QueryState
          query={trends}
          lines={4}
          isEmpty={(data) => data.totals.length === 0}
          empty={
            <Card>
              <EmptyState
                title={t("insights.trendsEmptyTitle")}
                body={t("spendingTrends.noData")}
                action={
                  <Link to="/import" className={PRIMARY_BUTTON}>
                    {t("dashboard.importStatement")}
                  </Link>
                }
              />
            </Card>
          }
        >
          {(data) => <TrendsBody data={data} months={months} windowLabel={windowLabel} />}
        </QueryState>
      </ChoiceTabs>
    </div>
  );
}

function TrendsBody({ data, months, windowLabel }: { data: SpendingTrends; months: TrendWindow; windowLabel: string }) {
  const { t, i18n } = useTranslation();
  const current = yearMonthOf(new Date());
  const bars = monthBars(data.totals, current);
  const average = completedAverage(bars);
  const inProgress = bars.find((bar) => bar.inProgress);
  return (
    <>
      <Card title={t("spendingTrends.avgMonthlySpend")}>
        <Money cents={average.cents} className="text-stat text-ink" />
        <p className="text-caption text-ink-dim">
          {average.first && average.last
            ? t("insights.avgCompletedMonths", {
                first: longMonthName(average.first, i18n.language),
                last: longMonthName(average.last, i18n.language),
              })
            : t("insights.avgNoCompletedMonths")}
          {average.first && inProgress && ` ${t("insights.avgCompletedMonthsPartial", { month: longMonthName(inProgress.month, i18n.language) })}`}
        </p>
        <MonthlySpendChart bars={bars} averageCents={average.cents} />
        {inProgress && <p className="text-caption text-ink-dim">{t("insights.currentBarNote")}</p>}
      </Card>
      <TrendsInsightPanel months={months} windowLabel={windowLabel} rows={data.category_compare} />
      <CategoryAverages rows={data.category_compare} months={months} />
    </>
  );
}
