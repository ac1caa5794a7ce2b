// Year summary: one tab per year with spending, the year's totals, what was
// spent each month and every category with its share of the year.
import { useQuery } from "@tanstack/react-query";
import { useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { Card, QueryState } from "../../components/Card";
import { ChoiceTabs } from "../../components/ChoiceTabs";
import { EmptyState } from "../../components/EmptyState";
import { Meter } from "../../components/Meter";
import { Money, useMoney } from "../../components/Money";
import { SurfaceHeading } from "../../components/SurfaceHeading";
import { dashboardQueries } from "../../queries/dashboard";
import type { YearlySummary } from "../../records";
import { MonthlySpendChart } from "./MonthlySpendChart";
import { categoryShares, monthBars, yearAverage, yearMonthOf } from "./trendsFigures";

export function YearSummaryScreen() {
  const { t } = useTranslation();
  const [currentYear] = useState(() => new Date().getFullYear());
  const [year, setYear] = useState(currentYear);
  const summary = useQuery(dashboardQueries.yearlySummary(year));
  // The current year's reply lists the years with spending (the current one
  // always among them), so the tabs stay put while another year loads.
  const current = useQuery(dashboardQueries.yearlySummary(currentYear));
  const years = current.data?.available_years ?? [currentYear];
  return (
    <div className="flex flex-col gap-section-gap">
      <SurfaceHeading>{t("yearSummary.title")}</SurfaceHeading>
      <ChoiceTabs
        label={t("yearSummary.title")}
        choices={years.map((value) => ({ value, label: String(value) }))}
        value={year}
        onChange={setYear}
      >
        <QueryState
          query={summary}
          lines={4}
          isEmpty={(data) => data.total_spent_cents === 0 && data.total_income_cents === 0}
          empty={
            <Card>
              <EmptyState title={t("insights.yearEmptyTitle")} />
            </Card>
          }
        >
          {(data) => <YearBody data={data} />}
        </QueryState>
      </ChoiceTabs>
    </div>
  );
}

function YearBody({ data }: { data: YearlySummary }) {
  const { t } = useTranslation();
  const bars = monthBars(data.monthly_totals, data.is_current_year ? yearMonthOf(new Date()) : `${data.year}-12`);
  const average = yearAverage(bars);
  return (
    <>
      <Card title={data.is_current_year ? t("yearSummary.ytd", { year: data.year }) : String(data.year)}>
        <dl className="grid gap-4 sm:grid-cols-2 lg:grid-cols-4">
          <Figure label={t("yearSummary.spent")}>
            <Money cents={data.total_spent_cents} />
          </Figure>
          <Figure label={t("yearSummary.income")}>
            <Money cents={data.total_income_cents} />
          </Figure>
          <Figure label={t("yearSummary.cashFlowNet")} caption={t("yearSummary.cashFlowNetCaption")}>
            <Money cents={data.cash_flow_net_cents} sign="change" />
          </Figure>
          <Figure label={t("yearSummary.gained")}>
            {data.net_worth_gain_available && typeof data.net_worth_gain_cents === "number" ? (
              <Money cents={data.net_worth_gain_cents} sign="change" />
            ) : (
              <span className="text-body text-ink-dim">{t("yearSummary.noGainData")}</span>
            )}
          </Figure>
        </dl>
      </Card>
      <Card title={data.is_current_year ? t("yearSummary.avgMonthlySpendYtd") : t("yearSummary.avgMonthlySpend")}>
        <Money cents={average} className="text-stat text-ink" />
        <MonthlySpendChart bars={bars} averageCents={average} />
      </Card>
      <CategoryShares data={data} />
    </>
  );
}

function Figure({ label, caption, children }: { label: string; caption?: string; children: ReactNode }) {
  return (
    <div className="flex flex-col gap-1">
      <dt className="text-label text-ink-dim">{label}</dt>
      <dd className="text-h2 text-ink">{children}</dd>
      {caption && <dd className="text-caption text-ink-dim">{caption}</dd>}
    </div>
  );
}

function CategoryShares({ data }: { data: YearlySummary }) {
  const { t } = useTranslation();
  const money = useMoney();
  const rows = categoryShares(data.all_categories, data.total_spent_cents);
  return (
    <Card title={t("yearSummary.categories")}>
      {rows.length === 0 ? (
        <p className="text-body text-ink-dim">{t("yearSummary.noData")}</p>
      ) : (
        <table className="w-full text-body">
          <caption className="sr-only">{t("yearSummary.categories")}</caption>
          <thead>
            <tr className="text-left text-label text-ink-dim">
              <th scope="col" className="py-2 font-medium">
                {t("spendingTrends.colCategory")}
              </th>
              <th scope="col" className="py-2 text-right font-medium">
                {t("insights.chartColSpent")}
              </th>
              <th scope="col" className="w-1/3 py-2 pl-4 font-medium">
                {t("insights.colShare")}
              </th>
            </tr>
          </thead>
          <tbody>
            {rows.map((row) => (
              <tr key={row.category_id} className="border-t border-line">
                <td className="py-2 text-ink">{row.category_name}</td>
                <td className="py-2 text-right text-ink">
                  <Money cents={row.spent_cents} />
                </td>
                <td className="py-2 pl-4">
                  <div className="flex items-center gap-2">
                    <Meter
                      ratio={row.share}
                      label={row.category_name}
                      valueText={`${money.text(row.spent_cents)}, ${t("insights.percentOfSpending", { percent: row.percent })}`}
                    />
                    <span className="w-24 shrink-0 text-right text-caption text-ink-dim">
                      {t("insights.percentOfSpending", { percent: row.percent })}
                    </span>
                  </div>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </Card>
  );
}
