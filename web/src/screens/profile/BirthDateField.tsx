// Date of birth as three drop-downs (year, month, day) over the years from 120
// to 18 years ago, plus a clear button. The value is "YYYY-MM-DD" or empty; a
// date is only produced once all three parts are chosen.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { CONTROL_LOOK, SECONDARY_BUTTON } from "../../components/FormField";
import { birthYears } from "./profileForm";

interface BirthDateFieldProps {
  value: string;
  onChange: (value: string) => void;
  error?: string;
  disabled?: boolean;
}

const pad = (part: number) => String(part).padStart(2, "0");
const daysIn = (year: number, month: number) => new Date(Date.UTC(year, month, 0)).getUTCDate();

function partsOf(value: string) {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(value);
  return match ? { year: match[1], month: String(Number(match[2])), day: String(Number(match[3])) } : { year: "", month: "", day: "" };
}

/** "Date of birth — year" and the like, the part named in the page's language where the engine can. */
function partLabel(legend: string, part: "year" | "month" | "day", language: string): string {
  let name: string = part;
  try {
    name = new Intl.DisplayNames(language, { type: "dateTimeField" }).of(part) ?? part;
  } catch {
    // An engine without date-field names keeps the English word.
  }
  return `${legend} — ${name}`;
}

export function BirthDateField({ value, onChange, error, disabled }: BirthDateFieldProps) {
  const { t, i18n } = useTranslation();
  const legend = t("profile.birthDate");
  const [parts, setParts] = useState(() => partsOf(value));
  const [shownValue, setShownValue] = useState(value);
  if (value !== shownValue) {
    // A new profile was read: show its date.
    setShownValue(value);
    setParts(partsOf(value));
  }
  const monthName = new Intl.DateTimeFormat(i18n.language, { month: "long", timeZone: "UTC" });
  const dayCount = parts.year && parts.month ? daysIn(Number(parts.year), Number(parts.month)) : 31;

  const update = (next: typeof parts) => {
    const day = next.day && next.year && next.month && Number(next.day) > daysIn(Number(next.year), Number(next.month)) ? "" : next.day;
    const fixed = { ...next, day };
    setParts(fixed);
    const date = fixed.year && fixed.month && fixed.day ? `${fixed.year}-${pad(Number(fixed.month))}-${pad(Number(fixed.day))}` : "";
    setShownValue(date);
    onChange(date);
  };

  const invalid = error ? ({ "aria-invalid": true } as const) : {};
  return (
    <fieldset className="space-y-1.5">
      <legend className="text-label text-ink">{legend}</legend>
      <div className="flex flex-wrap gap-2">
        <select aria-label={partLabel(legend, "year", i18n.language)} disabled={disabled} value={parts.year} {...invalid} onChange={(event) => update({ ...parts, year: event.target.value })} className={`${CONTROL_LOOK} w-40`}>
          <option value="">{t("profile.birthDatePlaceholder")}</option>
          {birthYears().map((year) => (
            <option key={year} value={year}>
              {year}
            </option>
          ))}
        </select>
        <select aria-label={partLabel(legend, "month", i18n.language)} disabled={disabled} value={parts.month} {...invalid} onChange={(event) => update({ ...parts, month: event.target.value })} className={`${CONTROL_LOOK} w-40`}>
          <option value="">—</option>
          {Array.from({ length: 12 }, (_, index) => (
            <option key={index + 1} value={index + 1}>
              {monthName.format(new Date(Date.UTC(2000, index, 1)))}
            </option>
          ))}
        </select>
        <select aria-label={partLabel(legend, "day", i18n.language)} disabled={disabled} value={parts.day} {...invalid} onChange={(event) => update({ ...parts, day: event.target.value })} className={`${CONTROL_LOOK} w-20`}>
          <option value="">—</option>
          {Array.from({ length: dayCount }, (_, index) => (
            <option key={index + 1} value={index + 1}>
              {index + 1}
            </option>
          ))}
        </select>
        <button type="button" disabled={disabled || !value} onClick={() => update({ year: "", month: "", day: "" })} className={SECONDARY_BUTTON}>
          {t("profile.birthDateClear")}
        </button>
      </div>
      {error && (
        <p role="alert" className="text-caption text-over-ink">
          {error}
        </p>
      )}
    </fieldset>
  );
}
