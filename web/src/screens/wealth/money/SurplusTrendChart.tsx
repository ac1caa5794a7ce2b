// What was left over each finished month, as bars above or below zero. The
// drawing is hidden from screen readers, which read the same months as a
// table; amounts are masked in both when values are hidden.
import { Bar, BarChart, Cell, ReferenceLine, XAxis, YAxis } from "recharts";
import { useTranslation } from "react-i18next";
import { ChartTable } from "../../../components/ChartTable";
import { useMoney } from "../../../components/Money";
import { formatShortMonthYear } from "../../../dates";
import type { MonthlySurplus } from "../../../records";

const HEIGHT = 160;

function monthLabel(month: string, language: string): string {
  const [year, monthNumber] = month.split("-").map(Number);
  if (!year || !monthNumber) return month;
  return formatShortMonthYear(year, monthNumber, language);
}

/**
 * The y axis's range: always from zero, where the bars start, so a single
 * month or a flat series gets a readable scale rather than a sliver around
 * its one value; nothing but zeros still gets a range.
 */
export function surplusDomain([min, max]: readonly [number, number]): [number, number] {
  const low = Math.min(0, Number.isFinite(min) ? min : 0);
  const high = Math.max(0, Number.isFinite(max) ? max : 0);
  return low === high ? [0, 100] : [low, high];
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
            domain={surplusDomain}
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
