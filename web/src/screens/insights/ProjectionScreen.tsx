// Projection: today's balances and asset values carried forward month by
// month at fixed growth rates, with the typical month's surplus or deficit
// added on top, over a horizon of six months to twenty years. The model is in
// models/projection.ts; this screen only shows its results and assumptions.
import { useQuery } from "@tanstack/react-query";
import { Link } from "@tanstack/react-router";
import { TriangleAlert } from "lucide-react";
import { useMemo, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { Area, AreaChart, CartesianGrid, XAxis, YAxis } from "recharts";
import { Card, QueryState } from "../../components/Card";
import { ChartTable } from "../../components/ChartTable";
import { ChoiceTabs } from "../../components/ChoiceTabs";
import { EmptyState } from "../../components/EmptyState";
import { PRIMARY_BUTTON } from "../../components/FormField";
import { Money, useMoney } from "../../components/Money";
import { SurfaceHeading } from "../../components/SurfaceHeading";
import {
  growthOnlyProjection,
  hasProjectionBase,
  INCOME_YEARLY_GROWTH,
  projectNetWorth,
  SPENDING_YEARLY_GROWTH,
  startingTotal,
  YEARLY_GROWTH,
  type ProjectionPoint,
} from "../../models/projection";
import { localeOf } from "../../money";
import { insightsQueries } from "../../queries/insights";
import type { ProjectionInput } from "../../records";
import { dateFormat, numberFormat } from "../../formatters";
import { formatPercent } from "../../percent";

export const HORIZONS = [
  { months: 6, key: "projection.period6M" },
  { months: 12, key: "projection.period1Y" },
  { months: 24, key: "projection.period2Y" },
  { months: 60, key: "projection.period5Y" },
  { months: 120, key: "projection.period10Y" },
  { months: 240, key: "projection.period20Y" },
] as const;
export const DEFAULT_HORIZON_MONTHS = 60;

export function ProjectionScreen() {
  const { t } = useTranslation();
  const [months, setMonths] = useState<number>(DEFAULT_HORIZON_MONTHS);
  const input = useQuery(insightsQueries.projectionInput());
  return (
    <div className="flex flex-col gap-section-gap">
      <SurfaceHeading>{t("nav.projection")}</SurfaceHeading>
      <QueryState
        query={input}
        lines={4}
        isEmpty={(data) => !hasProjectionBase(data)}
        empty={
          <Card>
            <EmptyState
              title={t("insights.projectionEmptyTitle")}
              body={t("projection.noAccountsOrAssets")}
              action={
                <Link to="/wealth/accounts" className={PRIMARY_BUTTON}>
                  {t("dashboard.goToAccounts")}
                </Link>
              }
            />
          </Card>
        }
      >
        {(data) => (
          <ChoiceTabs
            label={t("projection.projectedNetWorth")}
            choices={HORIZONS.map((horizon) => ({ value: horizon.months, label: t(horizon.key) }))}
            value={months}
            onChange={setMonths}
          >
            <ProjectionBody input={data} months={months} />
          </ChoiceTabs>
        )}
      </QueryState>
    </div>
  );
}

function ProjectionBody({ input, months }: { input: ProjectionInput; months: number }) {
  const { t } = useTranslation();
  // The first day of the month the screen opened in: month 0 of the projection.
  const [start] = useState(() => new Date(new Date().getFullYear(), new Date().getMonth(), 1));
  const points = useMemo(() => projectNetWorth(input, months, start), [input, months, start]);
  const today = startingTotal(input);
  const last = points[points.length - 1];
  return (
    <>
      {growthOnlyProjection(input) && (
        <p role="note" className="flex items-center gap-2 rounded-xl border border-caution bg-caution-bg p-card-pad text-body text-caution-ink">
          <TriangleAlert aria-hidden className="size-4 shrink-0" />
          {t("projection.noIncomeOrExpense")}
        </p>
      )}
      <Card title={t("projection.projectedNetWorth")}>
        <dl className="grid gap-4 sm:grid-cols-3">
          <div className="flex flex-col gap-1">
            <dt className="text-label text-ink-dim">{t("projection.projectedNetWorth")}</dt>
            <dd className="text-stat text-ink">
              <Money cents={last.total_cents} />
            </dd>
          </div>
          <div className="flex flex-col gap-1">
            <dt className="text-label text-ink-dim">{t("projection.growthFromToday")}</dt>
            <dd className="text-h2 text-ink">
              <Money cents={last.total_cents - today} sign="change" />
            </dd>
          </div>
          <div className="flex flex-col gap-1">
            <dt className="text-label text-ink-dim">{t("projection.gainFromExistingInvestments")}</dt>
            <dd className="text-h2 text-ink">
              <Money cents={last.investment_gain_cents} sign="change" />
            </dd>
          </div>
        </dl>
        <p className="text-caption text-ink-dim">{t("projection.assumptionCaption")}</p>
        <ProjectionChart points={points} start={start} />
      </Card>
      <div className="grid gap-grid-gap lg:grid-cols-2">
        <CashFlowAssumptions input={input} />
        <GrowthAssumptions />
      </div>
    </>
  );
}

/** "Mar 2027" in the language, `offset` months after `start`. */
function monthName(start: Date, offset: number, language: string): string {
  return dateFormat(localeOf(language), { month: "short", year: "numeric" }).format(
    new Date(start.getFullYear(), start.getMonth() + offset, 1),
  );
}

function ProjectionChart({ points, start }: { points: readonly ProjectionPoint[]; start: Date }) {
  const { t, i18n } = useTranslation();
  const money = useMoney();
  const data = points.map((point) => ({ name: monthName(start, point.month, i18n.language), value: point.total_cents }));
  return (
    <div>
      <div aria-hidden className="h-72">
        <AreaChart
          responsive
          data={data}
          style={{ width: "100%", height: 288 }}
          margin={{ top: 8, right: 8, bottom: 4, left: 8 }}
          accessibilityLayer={false}
        >
          <CartesianGrid vertical={false} stroke="var(--line)" />
          <XAxis dataKey="name" tick={{ fill: "var(--ink-dim)", fontSize: 12 }} tickLine={false} axisLine={false} minTickGap={24} />
          <YAxis
            width={96}
            tick={{ fill: "var(--ink-dim)", fontSize: 12 }}
            tickFormatter={(value: number) => money.figure(value)}
            tickLine={false}
            axisLine={false}
            // From zero (or below, for a negative net worth): a flat line stays a flat line.
            domain={[(lowest: number) => Math.min(0, lowest), "auto"]}
          />
          <Area type="monotone" dataKey="value" stroke="var(--brand)" fill="var(--brand-soft)" strokeWidth={2} isAnimationActive={false} />
        </AreaChart>
      </div>
      <ChartTable
        caption={t("projection.chartTableCaption")}
        labelHeader={t("projection.month")}
        valueHeader={t("projection.projectedNetWorth")}
        points={points.map((point, index) => ({ label: data[index].name, cents: point.total_cents }))}
      />
    </div>
  );
}

/** "+7.0%", "-15.0%", "0.0%" in the language. */
export function formatRate(rate: number, language: string): string {
  return formatPercent(rate, language, { signed: true });
}

function percentNumber(rate: number, language: string): string {
  return numberFormat(localeOf(language), { minimumFractionDigits: 1, maximumFractionDigits: 1 }).format(rate * 100);
}

function Assumption({ label, value, caption }: { label: string; value: ReactNode; caption?: string }) {
  return (
    <div className="flex items-baseline justify-between gap-3 border-t border-line py-2 first:border-t-0">
      <dt className="flex flex-col">
        <span className="text-body text-ink">{label}</span>
        {caption && <span className="text-caption text-ink-dim">{caption}</span>}
      </dt>
      <dd className="text-body text-ink">{value}</dd>
    </div>
  );
}

function CashFlowAssumptions({ input }: { input: ProjectionInput }) {
  const { t, i18n } = useTranslation();
  const language = i18n.language;
  return (
    <Card title={t("projection.cashFlowAssumptions")}>
      <dl>
        <Assumption
          label={t("projection.avgMonthlyIncome")}
          caption={input.income_month_count > 0 ? t("projection.basedOn", { months: input.income_month_count }) : t("projection.noIncomeHistory")}
          value={<Money cents={input.avg_monthly_income_cents} />}
        />
        <Assumption
          label={t("projection.avgMonthlyExpenses")}
          caption={input.expense_month_count > 0 ? t("projection.basedOn", { months: input.expense_month_count }) : t("projection.noExpenseHistory")}
          value={<Money cents={input.avg_monthly_expense_cents} />}
        />
        <Assumption
          label={t("projection.netMonthlyCashFlow")}
          value={<Money cents={input.avg_monthly_income_cents - input.avg_monthly_expense_cents} sign="change" />}
        />
        <Assumption
          label={t("projection.incomeGrowth")}
          value={t("projection.perYearWages", { percent: percentNumber(INCOME_YEARLY_GROWTH, language) })}
        />
        <Assumption
          label={t("projection.expenseGrowth")}
          value={t("projection.perYearInflation", { percent: percentNumber(SPENDING_YEARLY_GROWTH, language) })}
        />
      </dl>
    </Card>
  );
}

const GROWTH_ROWS = [
  { key: "projection.tfsaRrspFhsa", rate: YEARLY_GROWTH.tfsa },
  { key: "projection.realEstate", rate: YEARLY_GROWTH.real_estate },
  { key: "projection.vehicles", rate: YEARLY_GROWTH.vehicle },
  { key: "projection.cashBusinessOther", rate: YEARLY_GROWTH.chequing },
] as const;

function GrowthAssumptions() {
  const { t, i18n } = useTranslation();
  return (
    <Card title={t("projection.growthRateAssumptions")}>
      <dl>
        {GROWTH_ROWS.map((row) => (
          <Assumption key={row.key} label={t(row.key)} value={formatRate(row.rate, i18n.language)} />
        ))}
      </dl>
      <p className="text-caption text-ink-dim">{t("projection.growthRateBasis")}</p>
    </Card>
  );
}
