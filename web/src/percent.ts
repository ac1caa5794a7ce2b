// Percentages as the language writes them ("12.5%", "12,5 %"), from the
// fraction they stand for (0.125). Every screen that shows a share, a rate or
// a change goes through here, so the digits and the sign agree everywhere.
import { numberFormat } from "./formatters";
import { localeOf } from "./money";

export interface PercentStyle {
  /** Decimal places, always shown (1 unless given). */
  digits?: number;
  /** "+7.0%" for a rise, as a change is written; 0 keeps no sign. */
  signed?: boolean;
}

export function formatPercent(fraction: number, language: string, { digits = 1, signed = false }: PercentStyle = {}): string {
  return numberFormat(localeOf(language), {
    style: "percent",
    minimumFractionDigits: digits,
    maximumFractionDigits: digits,
    ...(signed ? { signDisplay: "exceptZero" as const } : {}),
  }).format(fraction);
}
