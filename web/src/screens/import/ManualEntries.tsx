// The lines the reading could not make out: each shows what was on the
// statement and takes a merchant, amount, category and date typed in. A line
// left without a merchant is skipped; one with a merchant says what it lacks.
import { useTranslation } from "react-i18next";
import { AmountInput } from "../../components/AmountInput";
import { CARD, CONTROL_CLASS } from "../../components/FormField";
import { DateInput } from "../../components/DateInput";
import { CategorySelect } from "./CategorySelect";
import { manualProblem, type ManualEntry, type ManualProblem } from "./review";

interface ManualEntriesProps {
  lines: readonly string[];
  entries: readonly ManualEntry[];
  disabled: boolean;
  onEdit: (position: number, change: Partial<ManualEntry>) => unknown;
}

export function ManualEntries({ lines, entries, disabled, onEdit }: ManualEntriesProps) {
  const { t } = useTranslation();
  const problemText: Record<ManualProblem, string> = {
    amount: t("import.manualAmountRequired"),
    category: t("import.manualCategoryRequired"),
    date: t("import.manualDateRequired"),
  };
  if (lines.length === 0) return null;
  return (
    <section className={`${CARD} space-y-3`} aria-labelledby="import-unreadable-heading">
      <h2 id="import-unreadable-heading" className="text-h2 text-ink">
        {t("import.couldntBeRead", { count: lines.length })}
      </h2>
      <p className="text-body text-ink-dim">{t("import.unreadableInvite")}</p>
      <ul className="space-y-3">
        {lines.map((line, position) => {
          const entry = entries[position];
          const problem = manualProblem(entry);
          return (
            <li key={position} className="space-y-2 border-t border-line pt-3" data-unreadable-line={position}>
              <p className="text-caption text-ink-dim">
                {t("import.unreadableOriginal")}: <span className="font-mono text-ink">{line}</span>
              </p>
              <div className="grid grid-cols-[minmax(0,2fr)_9rem_minmax(0,2fr)_10rem] gap-2">
                <input
                  aria-label={t("expenses.merchant")}
                  value={entry.merchant}
                  disabled={disabled}
                  onChange={(event) => void onEdit(position, { merchant: event.target.value })}
                  className={CONTROL_CLASS}
                />
                <AmountInput
                  aria-label={t("common.amount")}
                  value={entry.amount_cents}
                  disabled={disabled}
                  onValueChange={(cents) => void onEdit(position, { amount_cents: cents ?? 0 })}
                />
                <CategorySelect
                  label={t("common.category")}
                  value={entry.budget_category_id}
                  disabled={disabled}
                  onChange={(categoryId) => onEdit(position, { budget_category_id: categoryId })}
                />
                <DateInput
                  aria-label={t("common.date")}
                  value={entry.date}
                  disabled={disabled}
                  onChange={(date) => void onEdit(position, { date })}
                  className={CONTROL_CLASS}
                />
              </div>
              {problem && <p className="text-caption text-over-ink">{problemText[problem]}</p>}
            </li>
          );
        })}
      </ul>
    </section>
  );
}
