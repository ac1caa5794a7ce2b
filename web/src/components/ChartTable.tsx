// What screen readers read instead of a chart: its points as a table, one row
// a point, amounts masked like everywhere else.
import { Money } from "./Money";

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
  return (
    <table className="sr-only">
      <caption>{caption}</caption>
      <thead>
        <tr>
          <th scope="col">{labelHeader}</th>
          <th scope="col">{valueHeader}</th>
        </tr>
      </thead>
      <tbody>
        {points.map((point, index) => (
          <tr key={`${point.label}-${index}`}>
            <td>{point.label}</td>
            <td>
              <Money cents={point.cents} />
            </td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}
