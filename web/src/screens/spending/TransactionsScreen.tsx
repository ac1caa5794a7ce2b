// Transactions: every expense of the chosen month, with the category column,
// and "Add Expense".
import { Plus } from "lucide-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { PRIMARY_BUTTON } from "../../components/FormField";
import { SurfaceHeading } from "../../components/SurfaceHeading";
import { formatMonthYear } from "../../dates";
import { useSelectedMonth } from "../selectedMonth";
import { ExpenseFormPanel } from "./ExpenseFormPanel";
import { ExpenseTable } from "./ExpenseTable";

export function TransactionsScreen() {
  const { t, i18n } = useTranslation();
  const period = useSelectedMonth();
  const [adding, setAdding] = useState(false);
  const periodText = formatMonthYear(period.year, period.month, i18n.language);
  const caption = t("expenses.tableCaption", { period: periodText });

  return (
    <div className="flex flex-col gap-section-gap">
      <header className="flex flex-wrap items-end justify-between gap-3">
        <div className="space-y-1">
          <SurfaceHeading>{t("nav.transactions")}</SurfaceHeading>
          <p className="text-body text-ink-dim">{t("transactions.subtitle", { period: periodText })}</p>
        </div>
        <button type="button" onClick={() => setAdding(true)} className={PRIMARY_BUTTON}>
          <Plus aria-hidden className="size-4" />
          {t("budget.addExpense")}
        </button>
      </header>
      <section className="rounded-xl border border-line bg-card p-card-pad">
        <ExpenseTable period={period} caption={caption} onAdd={() => setAdding(true)} />
      </section>
      <ExpenseFormPanel open={adding} onClose={() => setAdding(false)} period={period} />
    </div>
  );
}
