// What screen readers read instead of a chart: its points as a table, one row
// a point, amounts masked like everywhere else (the table is only heard, so a
// masked amount is the words "Amount hidden"). The rows are made once per
// set of points: a chart's table can hold hundreds.
import { useMemo } from "react";
import { useMoney } from "./Money";

export interface ChartPoint {
  label: string;
  cents: number;
}

interface ChartTableProps {
  points: readonly ChartPoint[];
  caption: string;
  labelHeader: string;
  valueHeader: string;
}

export function ChartTable({ points, caption, labelHeader, valueHeader }: ChartTableProps) {
  const money = useMoney();
  const rows = useMemo(
    () =>
      points.map((point, index) => (
        <tr key={`${point.label}-${index}`}>
          <td>{point.label}</td>
          <td>{money.text(point.cents)}</td>
        </tr>
      )),
    [points, money],
  );
  return (
    <table className="sr-only">
      <caption>{caption}</caption>
      <thead>
        <tr>
          <th scope="col">{labelHeader}</th>
          <th scope="col">{valueHeader}</th>
        </tr>
      </thead>
      <tbody>{rows}</tbody>
    </table>
  );
}
