// What was left over each finished month, as bars above or below zero. The
// drawing is hidden from screen readers, which read the same months as a
// table; amounts are masked in both when values are hidden.
import { Bar, BarChart, Cell, ReferenceLine, XAxis, YAxis } from "recharts";
import { useTranslation } from "react-i18next";
import { ChartTable } from "../../../components/ChartTable";
import { useMoney } from "../../../components/Money";
import type { MonthlySurplus } from "../../../records";
import { dateFormat } from "../../../formatters";

const HEIGHT = 160;

function monthLabel(month: string, language: string): string {
  const [year, monthNumber] = month.split("-").map(Number);
  if (!year || !monthNumber) return month;
  return dateFormat(language === "fr" ? "fr-CA" : "en-CA", { month: "short", year: "2-digit" }).format(
    new Date(year, monthNumber - 1, 1),
  );
}

export function SurplusTrendChart({ months }: { months: readonly MonthlySurplus[] }) {
  const { t, i18n } = useTranslation();
  const money = useMoney();
  const points = months.map((entry) => ({ label: monthLabel(entry.month, i18n.language), cents: entry.surplus_cents }));
  return (
    <div>
      <div aria-hidden style={{ height: HEIGHT }}>
        <BarChart
          responsive
          data={points}
          style={{ width: "100%", height: HEIGHT }}
          margin={{ top: 8, right: 4, bottom: 0, left: 4 }}
          accessibilityLayer={false}
        >
          <XAxis dataKey="label" tickLine={false} axisLine={false} tick={{ fontSize: 11, fill: "var(--ink-dim)" }} />
          <YAxis
            width={72}
            tickLine={false}
            axisLine={false}
            tick={{ fontSize: 11, fill: "var(--ink-dim)" }}
            tickFormatter={(cents: number) => money.figure(cents)}
          />
          <ReferenceLine y={0} stroke="var(--line-strong)" />
          <Bar dataKey="cents" isAnimationActive={false} radius={[3, 3, 0, 0]}>
            {points.map((point, index) => (
              <Cell key={index} fill={point.cents < 0 ? "var(--over)" : "var(--good)"} />
            ))}
          </Bar>
        </BarChart>
      </div>
      <ChartTable
        points={points}
        caption={t("financialHealth.savings.chartTableCaption")}
        labelHeader={t("financialHealth.savings.chartColMonth")}
        valueHeader={t("financialHealth.savings.chartColLeftOver")}
      />
    </div>
  );
}
