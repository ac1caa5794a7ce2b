// The month navigator: previous and next month buttons named by their short
// month names, the chosen month between them; Left and Right step months.
// The choice lives in the "period" search parameter; without it the current
// month applies.
import { useNavigate, useSearch } from "@tanstack/react-router";
import { ChevronLeft, ChevronRight } from "lucide-react";
import type { KeyboardEvent } from "react";
import { useTranslation } from "react-i18next";
import { monthOfPeriod, periodOf, shiftMonth, type YearMonth } from "../search";

function monthDate({ year, month }: YearMonth): Date {
  return new Date(year, month - 1, 1);
}

export function MonthNavigator() {
  const { t, i18n } = useTranslation();
  const navigate = useNavigate();
  const period = useSearch({ strict: false, select: (search) => (search as { period?: string }).period });
  const current = monthOfPeriod(period);
  const previous = shiftMonth(current, -1);
  const next = shiftMonth(current, 1);

  const short = new Intl.DateTimeFormat(i18n.language, { month: "short" });
  const long = new Intl.DateTimeFormat(i18n.language, { month: "long", year: "numeric" });

  const go = (target: YearMonth) =>
    void navigate({ to: ".", search: (previousSearch: Record<string, unknown>) => ({ ...previousSearch, period: periodOf(target) }) } as never);

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === "ArrowLeft") {
      event.preventDefault();
      go(previous);
    } else if (event.key === "ArrowRight") {
      event.preventDefault();
      go(next);
    }
  };

  return (
    <div role="group" aria-label={t("budget.monthNavigation")} className="flex items-center gap-1" onKeyDown={onKeyDown}>
      <button
        type="button"
        aria-label={t("budget.goTo", { month: long.format(monthDate(previous)) })}
        onClick={() => go(previous)}
        className="flex min-h-target items-center gap-1 rounded-md px-2 text-caption text-ink-dim hover:bg-hover"
      >
        <ChevronLeft aria-hidden className="size-4" />
        {short.format(monthDate(previous))}
      </button>
      <span aria-live="polite" className="min-w-32 text-center text-label text-ink first-letter:uppercase">
        {long.format(monthDate(current))}
      </span>
      <button
        type="button"
        aria-label={t("budget.goTo", { month: long.format(monthDate(next)) })}
        onClick={() => go(next)}
        className="flex min-h-target items-center gap-1 rounded-md px-2 text-caption text-ink-dim hover:bg-hover"
      >
        {short.format(monthDate(next))}
        <ChevronRight aria-hidden className="size-4" />
      </button>
    </div>
  );
}
