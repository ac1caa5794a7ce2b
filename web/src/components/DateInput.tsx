// A calendar date typed as text in the order and with the separator the
// engine gives the chosen language's locale, whatever language the system
// runs in: the web engine's own date field follows the system instead, so a
// French person would meet an English order. The value is "YYYY-MM-DD", or "" while the text is empty or is not a
// real day; such text is kept as typed and marked invalid, with the expected
// form in its placeholder and title.
import { useState, type InputHTMLAttributes } from "react";
import { useTranslation } from "react-i18next";
import { isoDate, parseIsoDate, type CalendarDate } from "../dates";
import { dateFormat } from "../formatters";
import { localeOf } from "../money";

type Part = "year" | "month" | "day";

interface DateLayout {
  order: Part[];
  separator: string;
}

const NUMERIC: Intl.DateTimeFormatOptions = { year: "numeric", month: "2-digit", day: "2-digit", timeZone: "UTC" };

/** The order of the parts and the separator of a language's numeric dates. */
export function dateLayout(language: string): DateLayout {
  const parts = dateFormat(localeOf(language), NUMERIC).formatToParts(new Date(Date.UTC(2001, 1, 3, 12)));
  const order = parts.map((part) => part.type).filter((type): type is Part => type === "year" || type === "month" || type === "day");
  const separator = parts.find((part) => part.type === "literal")?.value ?? "-";
  return order.length === 3 ? { order, separator } : { order: ["year", "month", "day"], separator: "-" };
}

/** A "YYYY-MM-DD" value as the language writes it; any other text as it came. */
export function formatDateText(value: string, layout: DateLayout): string {
  const date = parseIsoDate(value);
  if (!date) return value;
  const text: Record<Part, string> = {
    year: String(date.year).padStart(4, "0"),
    month: String(date.month).padStart(2, "0"),
    day: String(date.day).padStart(2, "0"),
  };
  return layout.order.map((part) => text[part]).join(layout.separator);
}

/**
 * The "YYYY-MM-DD" of a typed text, or null: three runs of digits in the
 * language's order, split by any of - / . or spaces, with a four-digit year;
 * the ISO form is always understood too.
 */
export function parseDateText(text: string, layout: DateLayout): string | null {
  const trimmed = text.trim();
  if (parseIsoDate(trimmed)) return trimmed;
  const runs = trimmed.split(/[\s./-]+/);
  if (runs.length !== 3 || runs.some((run) => !/^\d+$/.test(run))) return null;
  const parts = Object.fromEntries(layout.order.map((part, index) => [part, runs[index]])) as Record<Part, string>;
  if (parts.year.length !== 4 || parts.month.length > 2 || parts.day.length > 2) return null;
  const date: CalendarDate = { year: Number(parts.year), month: Number(parts.month), day: Number(parts.day) };
  const iso = isoDate(date);
  return parseIsoDate(iso) ? iso : null;
}

type DateInputProps = Omit<InputHTMLAttributes<HTMLInputElement>, "value" | "onChange" | "type"> & {
  value: string;
  onChange: (value: string) => void;
};

export function DateInput({ value, onChange, className, ...rest }: DateInputProps) {
  const { t, i18n } = useTranslation();
  const layout = dateLayout(i18n.language);
  const [text, setText] = useState(() => formatDateText(value, layout));
  const [shownValue, setShownValue] = useState(value);
  const [shownLanguage, setShownLanguage] = useState(i18n.language);
  if (value !== shownValue || i18n.language !== shownLanguage) {
    // A value set from outside (a reset, another row's date) or a new
    // language: show it; while the person types, the value follows the text.
    setShownValue(value);
    setShownLanguage(i18n.language);
    if (value !== (parseDateText(text, layout) ?? "") || i18n.language !== shownLanguage) setText(formatDateText(value, layout));
  }
  const letters: Record<Part, string> = {
    year: t("dateInput.yearLetters"),
    month: t("dateInput.monthLetters"),
    day: t("dateInput.dayLetters"),
  };
  const pattern = layout.order.map((part) => letters[part]).join(layout.separator);
  const unreadable = text.trim() !== "" && parseDateText(text, layout) === null;

  return (
    <input
      {...rest}
      type="text"
      inputMode="numeric"
      autoComplete="off"
      spellCheck={false}
      placeholder={pattern}
      title={unreadable ? t("dateInput.unreadable", { pattern }) : undefined}
      aria-invalid={unreadable || rest["aria-invalid"] ? true : undefined}
      value={text}
      onChange={(event) => {
        const next = event.target.value;
        setText(next);
        const parsed = parseDateText(next, layout) ?? "";
        setShownValue(parsed);
        onChange(parsed);
      }}
      className={className}
    />
  );
}
