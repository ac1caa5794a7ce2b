// Net worth: today's total with its change over the chosen period (6M, 1Y,
// ALL), the line of snapshots over that period, and the breakdown of the last
// snapshot. Each point is a snapshot taken when a balance changed, not one
// per day.
import { keepPreviousData, useQuery } from "@tanstack/react-query";
import { Link } from "@tanstack/react-router";
import { useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { CartesianGrid, Line, LineChart, Tooltip, XAxis, YAxis } from "recharts";
import { Card, CardError, QueryState } from "../../../components/Card";
import { ChartTable } from "../../../components/ChartTable";
import { ChoiceTabs } from "../../../components/ChoiceTabs";
import { EmptyState } from "../../../components/EmptyState";
import { PRIMARY_BUTTON } from "../../../components/FormField";
import { Money, useMoney } from "../../../components/Money";
import { SurfaceHeading } from "../../../components/SurfaceHeading";
import { formatIsoDate } from "../../../dates";
import { dashboardQueries } from "../../../queries/dashboard";
import { NET_WORTH_PERIODS, netWorthQueries, type NetWorthPeriod } from "../../../queries/netWorth";
import type { NetWorthChange, NetWorthSnapshot } from "../../../records";
import { ShareBar } from "../accounts/ShareBar";
import { BREAKDOWN_KEYS, breakdownShares, type BreakdownKey } from "./netWorthFigures";
import { formatPercent } from "../../../percent";

const PERIOD_LABELS: Record<NetWorthPeriod, string> = { "6m": "netWorth.period6M", "1y": "netWorth.period1Y", all: "netWorth.periodAll" };

function ChangeLine({ change }: { change: NetWorthChange }) {
  const { t, i18n } = useTranslation();
  const money = useMoney();
  if (change.direction === "flat") return null;
  const percent =
    change.percentage_change === null
      ? "—"
      : formatPercent(Math.abs(change.percentage_change) / 100, i18n.language);
  const up = change.direction === "up";
  return (
    <p className={`text-body ${up ? "text-good-ink" : "text-over-ink"}`}>
      {t(up ? "netWorth.changeUp" : "netWorth.changeDown", { amount: money.text(Math.abs(change.absolute_change_cents)), percent })}
    </p>
  );
}

/** More points than a line this wide can show are thinned before drawing; the table keeps them all. */
export const MAX_DRAWN_POINTS = 400;

/** Evenly spaced points, the first and the last always among them. */
export function drawnPoints<T>(points: readonly T[], most = MAX_DRAWN_POINTS): T[] {
  if (points.length <= most) return [...points];
  const step = (points.length - 1) / (most - 1);
  return Array.from({ length: most }, (_, index) => points[Math.round(index * step)]);
}

/** About eight date labels along the axis, whatever the number of points. */
export const labelStep = (count: number) => Math.max(0, Math.ceil(count / 8) - 1);

function TrendChart({ points }: { points: readonly NetWorthSnapshot[] }) {
  const { t, i18n } = useTranslation();
  const money = useMoney();
  const language = i18n.language;
  // Once per reply (and language): every snapshot for the table, a thinned
  // line for the drawing.
  const tablePoints = useMemo(
    () => points.map((point) => ({ label: formatIsoDate(point.snapshot_date, language), cents: point.total_cents })),
    [points, language],
  );
  const data = useMemo(() => drawnPoints(tablePoints).map((point) => ({ label: point.label, value: point.cents })), [tablePoints]);
  // The tooltip joins the chart on the first pointer over it: kept in step
  // with hundreds of points it costs more than the line itself on every
  // reply, and only a pointer shows it (the drawing is hidden from screen
  // readers, who read the table).
  const [pointed, setPointed] = useState(false);
  if (points.length === 1) return <p className="text-caption text-ink-dim">{t("netWorth.trend.oneSnapshotOnly")}</p>;
  return (
    <div className="flex flex-col gap-2">
      <div aria-hidden className="h-64" onPointerEnter={() => setPointed(true)}>
        <LineChart responsive data={data} style={{ width: "100%", height: 256 }} margin={{ top: 8, right: 8, bottom: 0, left: 8 }} accessibilityLayer={false}>
          <CartesianGrid stroke="var(--line)" vertical={false} />
          {/* A fixed step between date labels: left to itself the axis measures every label, which takes seconds with ten years of snapshots. */}
          <XAxis dataKey="label" stroke="var(--ink-dim)" fontSize={12} tickLine={false} interval={labelStep(points.length)} />
          <YAxis stroke="var(--ink-dim)" fontSize={12} tickLine={false} width={96} domain={["auto", "auto"]} tickFormatter={(value: number) => money.figure(value)} />
          {pointed && (
            <Tooltip
              formatter={(value) => [money.figure(Number(value)), t("netWorth.trend.seriesLabel")]}
              contentStyle={{ background: "var(--card)", border: "1px solid var(--line)", color: "var(--ink)" }}
            />
          )}
          <Line type="monotone" dataKey="value" stroke="var(--brand)" strokeWidth={2} dot={points.length <= 60} isAnimationActive={false} />
        </LineChart>
      </div>
      <ChartTable
        points={tablePoints}
        caption={t("netWorth.trend.tableCaption")}
        labelHeader={t("netWorth.trend.colDate")}
        valueHeader={t("netWorth.trend.colTotal")}
      />
      <p className="text-caption text-ink-dim">{t("netWorth.trend.eventPointsNote")}</p>
    </div>
  );
}

function Breakdown({ last }: { last: NetWorthSnapshot }) {
  const { t } = useTranslation();
  const shares = breakdownShares(last);
  if (shares.length === 0) return null;
  const label = (key: string) => t(BREAKDOWN_KEYS[key as BreakdownKey][0]);
  return (
    <Card title={t("netWorth.breakdown")}>
      <ShareBar
        shares={shares}
        label={label}
        colour={(key) => BREAKDOWN_KEYS[key as BreakdownKey][1]}
        table={{
          caption: t("netWorth.breakdown.tableCaption"),
          part: t("netWorth.breakdown.colType"),
          amount: t("netWorth.breakdown.colAmount"),
          share: t("netWorth.breakdown.colShare"),
        }}
      />
      <p className="text-caption text-ink-dim">{t("netWorth.breakdown.orderNote")}</p>
      <p className="text-caption text-ink-dim">{t("netWorth.breakdown.registeredNote")}</p>
    </Card>
  );
}

export function NetWorthScreen() {
  const { t } = useTranslation();
  const [period, setPeriod] = useState<NetWorthPeriod>("1y");
  const current = useQuery(dashboardQueries.netWorth());
  // Switching period keeps the last figures shown until the new ones arrive,
  // so the tabs (and the focus on them) stay in place.
  const change = useQuery({ ...netWorthQueries.change(period), placeholderData: keepPreviousData });
  const history = useQuery({ ...netWorthQueries.history(period), placeholderData: keepPreviousData });

  return (
    <div className="flex flex-col gap-section-gap">
      <header>
        <SurfaceHeading>{t("nav.netWorth")}</SurfaceHeading>
      </header>
      <QueryState
        query={history}
        lines={6}
        isEmpty={(points) => points.length === 0}
        empty={
          <Card>
            <EmptyState
              title={t("netWorth.empty.title")}
              body={t("netWorth.empty.body")}
              action={
                <Link to="/wealth/accounts" className={PRIMARY_BUTTON}>
                  {t("netWorth.empty.action")}
                </Link>
              }
            />
          </Card>
        }
      >
        {(points) => (
          <>
            <Card title={t("netWorth.totalLabel")}>
              <QueryState query={current}>{(worth) => <Money cents={worth.total_cents} className="text-stat text-ink" />}</QueryState>
              {change.isError ? <CardError onRetry={() => change.refetch()} /> : change.data && <ChangeLine change={change.data} />}
              <ChoiceTabs
                label={t("netWorth.trend.seriesLabel")}
                choices={NET_WORTH_PERIODS.map((value) => ({ value, label: t(PERIOD_LABELS[value]) }))}
                value={period}
                onChange={setPeriod}
              >
                <TrendChart points={points} />
              </ChoiceTabs>
            </Card>
            <Breakdown last={points[points.length - 1]} />
          </>
        )}
      </QueryState>
    </div>
  );
}
