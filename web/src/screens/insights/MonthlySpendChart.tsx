// What was spent each month of the window: one bar a month, the month in
// progress drawn faded and marked "Still going", and the average of the
// completed months as a line. The drawing is hidden from screen readers; the
// chart table of the same months is what they read.
import { Bar, BarChart, CartesianGrid, Cell, ReferenceLine, XAxis, YAxis } from "recharts";
import { useTranslation } from "react-i18next";
import { ChartTable } from "../../components/ChartTable";
import { useMoney } from "../../components/Money";
import { localeOf } from "../../money";
import type { MonthBar } from "./trendsFigures";
import { dateFormat } from "../../formatters";

/** "Mar" of "2026-03", in the language. */
export function shortMonthName(yearMonth: string, language: string): string {
  const [year, month] = yearMonth.split("-").map(Number);
  return dateFormat(localeOf(language), { month: "short", timeZone: "UTC" }).format(
    new Date(Date.UTC(year, month - 1, 1, 12)),
  );
}

/** "March 2026" of "2026-03", in the language. */
export function longMonthName(yearMonth: string, language: string): string {
  const [year, month] = yearMonth.split("-").map(Number);
  return dateFormat(localeOf(language), { month: "long", year: "numeric", timeZone: "UTC" }).format(
    new Date(Date.UTC(year, month - 1, 1, 12)),
  );
}

interface MonthlySpendChartProps {
  bars: readonly MonthBar[];
  averageCents: number;
  title?: string;
}

export function MonthlySpendChart({ bars, averageCents, title }: MonthlySpendChartProps) {
  const { t, i18n } = useTranslation();
  const money = useMoney();
  const language = i18n.language;
  const data = bars.map((bar) => ({
    name: bar.inProgress
      ? `${shortMonthName(bar.month, language)} · ${t("insights.monthInProgress")}`
      : shortMonthName(bar.month, language),
    value: bar.cents,
    inProgress: bar.inProgress,
  }));
  return (
    <div>
      <div aria-hidden className="h-64">
        <BarChart
          responsive
          data={data}
          style={{ width: "100%", height: 256 }}
          margin={{ top: 8, right: 8, bottom: 4, left: 8 }}
          accessibilityLayer={false}
        >
          <CartesianGrid vertical={false} stroke="var(--line)" />
          <XAxis dataKey="name" tick={{ fill: "var(--ink-dim)", fontSize: 12 }} tickLine={false} axisLine={false} />
          <YAxis
            width={80}
            tick={{ fill: "var(--ink-dim)", fontSize: 12 }}
            tickFormatter={(value: number) => money.figure(value)}
            tickLine={false}
            axisLine={false}
          />
          <Bar dataKey="value" radius={[4, 4, 0, 0]} isAnimationActive={false}>
            {data.map((entry) => (
              <Cell key={entry.name} fill="var(--brand)" fillOpacity={entry.inProgress ? 0.35 : 1} />
            ))}
          </Bar>
          {averageCents > 0 && <ReferenceLine y={averageCents} stroke="var(--caution)" strokeDasharray="4 4" />}
        </BarChart>
      </div>
      <ChartTable
        caption={title ?? t("insights.chartTableCaption")}
        labelHeader={t("insights.chartColMonth")}
        valueHeader={t("insights.chartColSpent")}
        points={bars.map((bar) => ({
          label: bar.inProgress
            ? `${longMonthName(bar.month, language)} (${t("insights.monthInProgress")})`
            : longMonthName(bar.month, language),
          cents: bar.cents,
        }))}
      />
    </div>
  );
}
