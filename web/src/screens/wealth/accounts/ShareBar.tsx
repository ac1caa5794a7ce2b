// Shares of a whole as one bar of coloured segments, largest first, with a
// legend that names each part, its amount and its share. The bar is drawing
// only; the legend is the text screen readers hear.
import { useTranslation } from "react-i18next";
import { Money } from "../../../components/Money";
import type { Share } from "./accountFigures";
import { formatPercent } from "../../../percent";

export interface ShareBarProps {
  shares: readonly Share[];
  label: (key: string) => string;
  colour: (key: string) => string;
  /** The currency of the amounts, when not the default one. */
  currency?: string;
  /** When given, screen readers get a table with these headers instead of the legend. */
  table?: { caption: string; part: string; amount: string; share: string };
}

export function formatShare(share: number, language: string): string {
  return formatPercent(share, language);
}

export function ShareBar({ shares, label, colour, currency, table }: ShareBarProps) {
  const { i18n } = useTranslation();
  return (
    <div className="flex flex-col gap-3">
      <div aria-hidden className="flex h-3 w-full overflow-hidden rounded-full bg-track">
        {shares.map((part) => (
          <div key={part.key} style={{ width: `${part.share * 100}%`, backgroundColor: colour(part.key) }} />
        ))}
      </div>
      <ul aria-hidden={table ? true : undefined} className="grid gap-x-6 gap-y-1.5 sm:grid-cols-2">
        {shares.map((part) => (
          <li key={part.key} className="flex items-center gap-2 text-body">
            <span aria-hidden className="size-2.5 shrink-0 rounded-full" style={{ backgroundColor: colour(part.key) }} />
            <span className="min-w-0 flex-1 truncate text-ink">{label(part.key)}</span>
            <Money cents={part.cents} currency={currency} className="text-ink" />
            <span className="money w-14 text-right text-caption text-ink-dim">{formatShare(part.share, i18n.language)}</span>
          </li>
        ))}
      </ul>
      {table && (
        <table className="sr-only">
          <caption>{table.caption}</caption>
          <thead>
            <tr>
              <th scope="col">{table.part}</th>
              <th scope="col">{table.amount}</th>
              <th scope="col">{table.share}</th>
            </tr>
          </thead>
          <tbody>
            {shares.map((part) => (
              <tr key={part.key}>
                <th scope="row">{label(part.key)}</th>
                <td>
                  <Money cents={part.cents} currency={currency} />
                </td>
                <td>{formatShare(part.share, i18n.language)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </div>
  );
}
