// Today's second row: net worth with its trend and sparkline, cash,
// investments and assets, and what is saved toward goals; then the year to
// date.
import { useQuery } from "@tanstack/react-query";
import { Link } from "@tanstack/react-router";
import { useTranslation } from "react-i18next";
import { Card, CardError, CardPlaceholder, QueryState } from "../../components/Card";
import { EmptyState } from "../../components/EmptyState";
import { PRIMARY_BUTTON } from "../../components/FormField";
import { Meter } from "../../components/Meter";
import { Money, useMoney } from "../../components/Money";
import { Sparkline } from "../../components/Sparkline";
import { formatIsoDate } from "../../dates";
import { dashboardQueries } from "../../queries/dashboard";
import type { CurrentNetWorth, NetWorthPoint } from "../../records";
import { netWorthTrend } from "./todayFigures";
import { formatPercent } from "../../percent";

const LINK = "text-label text-brand-ink underline-offset-2 hover:underline";

function Trend({ points }: { points: readonly NetWorthPoint[] }) {
  const { t, i18n } = useTranslation();
  const trend = netWorthTrend(points);
  if (!trend) return null;
  if (trend.differenceCents === 0) return <p className="text-caption text-ink-dim">{t("dashboard.noChange")}</p>;
  const percent = formatPercent(trend.percent / 100, i18n.language);
  return (
    <p className={`text-caption ${trend.differenceCents > 0 ? "text-good-ink" : "text-over-ink"}`}>
      <Money cents={trend.differenceCents} sign="change" /> ({percent})
    </p>
  );
}

function NetWorthFigures({ worth }: { worth: CurrentNetWorth }) {
  const { t, i18n } = useTranslation();
  const snapshots = useQuery(dashboardQueries.snapshots());
  const points = snapshots.data ?? [];
  return (
    <div className="flex flex-col gap-2">
      <Link to="/wealth/net-worth" className="self-start rounded">
        <Money cents={worth.total_cents} className="text-stat text-ink" />
      </Link>
      {snapshots.isError ? (
        <CardError onRetry={() => snapshots.refetch()} />
      ) : (
        <>
          <Trend points={points} />
          {points.length > 1 && (
            <Sparkline
              points={points.map((point) => ({ label: formatIsoDate(point.snapshot_date, i18n.language), cents: point.total_cents }))}
              caption={t("dashboard.netWorthChartTableCaption")}
              labelHeader={t("dashboard.chartColDate")}
              valueHeader={t("dashboard.chartColTotal")}
            />
          )}
        </>
      )}
    </div>
  );
}

function Stat({ title, cents }: { title: string; cents: number }) {
  return (
    <Card title={title}>
      <Money cents={cents} className="text-h2 text-ink" />
    </Card>
  );
}

export function WealthRow() {
  const { t } = useTranslation();
  const worth = useQuery(dashboardQueries.netWorth());
  return (
    <>
      <Card title={t("nav.netWorth")} className="lg:col-span-4 xl:col-span-2">
        <QueryState
          query={worth}
          isEmpty={(data) => data.total_cents === 0}
          empty={
            <EmptyState
              title={t("dashboard.noAccountsOrAssets")}
              action={
                <Link to="/wealth/accounts" className={PRIMARY_BUTTON}>
                  {t("dashboard.goToAccounts")}
                </Link>
              }
            />
          }
        >
          {(data) => <NetWorthFigures worth={data} />}
        </QueryState>
      </Card>
      {worth.isSuccess && worth.data.total_cents !== 0 && (
        <>
          <Stat title={t("dashboard.cash")} cents={worth.data.cash_cents} />
          <Stat title={t("dashboard.investments")} cents={worth.data.investments_cents} />
          <Stat title={t("dashboard.assets")} cents={worth.data.assets_cents} />
        </>
      )}
      <GoalsCard />
    </>
  );
}

function GoalsCard() {
  const { t } = useTranslation();
  const money = useMoney();
  const projects = useQuery(dashboardQueries.projects());
  if (projects.isSuccess && projects.data.active_project_count <= 0) return null;
  return (
    <Card title={t("dashboard.savingsProjects")}>
      {projects.isPending ? (
        <CardPlaceholder />
      ) : projects.isError ? (
        <CardError onRetry={() => projects.refetch()} />
      ) : (
        <Link to="/wealth/projects" className="flex flex-col gap-2 rounded">
          <Money cents={projects.data.total_saved_cents} className="text-h2 text-ink" />
          <Meter
            ratio={projects.data.total_target_cents > 0 ? projects.data.total_saved_cents / projects.data.total_target_cents : 0}
            label={t("today.goalsMeterLabel")}
            valueText={t("today.goalsMeterValue", {
              saved: money.text(projects.data.total_saved_cents),
              target: money.text(projects.data.total_target_cents),
              count: projects.data.active_project_count,
            })}
            tone="good"
          />
          <span className="text-caption text-ink-dim">
            {t("today.goalsMeterValue", {
              saved: money.text(projects.data.total_saved_cents),
              target: money.text(projects.data.total_target_cents),
              count: projects.data.active_project_count,
            })}
          </span>
        </Link>
      )}
    </Card>
  );
}

export function YearToDateCard({ year }: { year: number }) {
  const { t } = useTranslation();
  const summary = useQuery(dashboardQueries.yearlySummary(year));
  return (
    <Card title={t("yearSummary.ytd", { year })}>
      <QueryState query={summary} isEmpty={(data) => data.total_spent_cents === 0} empty={<p className="text-body text-ink-dim">{t("yearSummary.noData")}</p>}>
        {(data) => (
          <div className="grid gap-4 sm:grid-cols-3">
            <div>
              <p className="text-caption text-ink-dim">{t("yearSummary.spent")}</p>
              <Money cents={data.total_spent_cents} className="text-h2 text-ink" />
            </div>
            <div>
              <p className="text-caption text-ink-dim">{t("yearSummary.gained")}</p>
              {data.net_worth_gain_available && typeof data.net_worth_gain_cents === "number" ? (
                <Money cents={data.net_worth_gain_cents} sign="change" className="text-h2 text-ink" />
              ) : (
                <>
                  <p className="text-h2 text-ink-dim">—</p>
                  <p className="text-caption text-ink-dim">{t("yearSummary.noGainData")}</p>
                </>
              )}
            </div>
            <div>
              <p className="text-caption text-ink-dim">{t("yearSummary.topCategories")}</p>
              <ul>
                {data.top_categories.map((category) => (
                  <li key={category.category_id} className="flex justify-between gap-2 text-body">
                    <span className="truncate">{category.category_name}</span>
                    <Money cents={category.spent_cents} />
                  </li>
                ))}
              </ul>
            </div>
            <Link to="/insights/year-summary" className={`${LINK} sm:col-span-3`}>
              {t("yearSummary.viewFull")}
            </Link>
          </div>
        )}
      </QueryState>
    </Card>
  );
}
