// A small trend line without axes (Today's net worth), drawn with the chart
// library every chart of the page uses. The drawing is hidden from screen
// readers; a table of the same points, amounts masked like everywhere else,
// is what they read.
import { Line, LineChart, YAxis } from "recharts";
import { ChartTable, type ChartPoint } from "./ChartTable";

export type SparkPoint = ChartPoint;

interface SparklineProps {
  points: readonly SparkPoint[];
  caption: string;
  labelHeader: string;
  valueHeader: string;
  height?: number;
}

/** Rising (the last point at or above the first) draws in the good colour, else in the over colour. */
export function sparkTone(points: readonly SparkPoint[]): "good" | "over" {
  if (points.length === 0) return "good";
  return points[points.length - 1].cents >= points[0].cents ? "good" : "over";
}

export function Sparkline({ points, caption, labelHeader, valueHeader, height = 48 }: SparklineProps) {
  const tone = sparkTone(points);
  return (
    <div data-tone={tone}>
      <div aria-hidden style={{ height }}>
        <LineChart
          responsive
          data={points.map((point) => ({ label: point.label, value: point.cents }))}
          style={{ width: "100%", height }}
          margin={{ top: 4, right: 2, bottom: 4, left: 2 }}
          accessibilityLayer={false}
        >
          <YAxis hide domain={["dataMin", "dataMax"]} />
          <Line
            type="monotone"
            dataKey="value"
            stroke={tone === "good" ? "var(--good)" : "var(--over)"}
            strokeWidth={2}
            dot={false}
            isAnimationActive={false}
          />
        </LineChart>
      </div>
      <ChartTable points={points} caption={caption} labelHeader={labelHeader} valueHeader={valueHeader} />
    </div>
  );
}
