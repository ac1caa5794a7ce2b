// What the confirmed import added: the total, the rows and categories, and
// the ways on.
import { Link } from "@tanstack/react-router";
import { CheckCircle2 } from "lucide-react";
import { useTranslation } from "react-i18next";
import { CARD, PRIMARY_BUTTON, SECONDARY_BUTTON } from "../../components/FormField";
import { Money } from "../../components/Money";
import type { ImportSummary } from "./flow";

/** "12 transactions · across 3 categories", also the toast's text. */
export function useSummaryLine() {
  const { t } = useTranslation();
  return (summary: ImportSummary) =>
    [t("import.completionCount", { count: summary.count }), t("import.completionCategories", { count: summary.categories })].join(" · ");
}

export function ImportDone({ summary, onAgain }: { summary: ImportSummary; onAgain: () => unknown }) {
  const { t } = useTranslation();
  const line = useSummaryLine();
  return (
    <section className={`${CARD} flex flex-col items-start gap-3`} aria-labelledby="import-done-heading">
      <CheckCircle2 aria-hidden className="size-8 text-brand" />
      <h2 id="import-done-heading" className="text-h2 text-ink">
        {t("import.completionTitle")}
      </h2>
      <div>
        <p className="text-caption text-ink-dim">{t("import.completionTotalLabel")}</p>
        <Money cents={summary.total} className="text-stat text-ink" />
      </div>
      <p className="text-body text-ink">{line(summary)}</p>
      <p className="text-body text-ink-dim">{t("import.rememberLine")}</p>
      <div className="flex flex-wrap gap-2">
        <Link to="/" className={PRIMARY_BUTTON}>
          {t("import.viewDashboard")}
        </Link>
        <button type="button" onClick={() => void onAgain()} className={SECONDARY_BUTTON}>
          {t("import.importAnother")}
        </button>
      </div>
    </section>
  );
}
