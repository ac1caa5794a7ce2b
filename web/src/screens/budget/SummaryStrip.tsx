// The month at a glance: what is left of the targets (or how far over), the
// total target, what was spent, an overall meter, the "Add transactions" menu,
// and a caution when the targets exceed the usual income.
import { useQuery } from "@tanstack/react-query";
import { useNavigate } from "@tanstack/react-router";
import { ChevronDown, TriangleAlert } from "lucide-react";
import { DropdownMenu } from "radix-ui";
import { useTranslation } from "react-i18next";
import { toast } from "sonner";
import { Card, QueryState } from "../../components/Card";
import { SECONDARY_BUTTON } from "../../components/FormField";
import { Meter } from "../../components/Meter";
import { Money, useMoney } from "../../components/Money";
import { StatusBadge } from "../../components/StatusBadge";
import { budgetQueries, useApplyRecurringExpenses } from "../../queries/budget";
import type { BudgetSummary } from "../../records";
import type { YearMonth } from "../../search";

/** At least six months of income, and targets above its average: the caution shows. */
export function targetsExceedIncome(summary: BudgetSummary): boolean {
  return summary.income_month_count >= 6 && summary.total_target_cents > summary.average_monthly_income_cents;
}

export function SummaryStrip({ month, onAddExpense }: { month: YearMonth; onAddExpense: () => void }) {
  const summary = useQuery(budgetQueries.summary(month));
  return (
    <Card>
      <QueryState query={summary} lines={3}>
        {(data) => <SummaryFigures summary={data} month={month} onAddExpense={onAddExpense} />}
      </QueryState>
    </Card>
  );
}

function SummaryFigures({ summary, month, onAddExpense }: { summary: BudgetSummary; month: YearMonth; onAddExpense: () => void }) {
  const { t } = useTranslation();
  const money = useMoney();
  const over = summary.remaining_cents < 0;
  const hasTarget = summary.total_target_cents > 0;
  const ratio = hasTarget ? summary.total_spent_cents / summary.total_target_cents : 0;
  const meterText = t("budget.categoryMeterValue", {
    spent: money.text(summary.total_spent_cents),
    target: money.text(summary.total_target_cents),
  });
  return (
    <div className="space-y-4">
      <div className="flex flex-wrap items-start gap-x-10 gap-y-4">
        <Figure label={over ? t("budget.overBudgetLabel") : t("budget.remaining")} caption={t("budget.remainingCaption")} tone={over ? "text-over-ink" : "text-ink"}>
          <Money cents={Math.abs(summary.remaining_cents)} />
        </Figure>
        <Figure label={t("budget.budget")}>
          <Money cents={summary.total_target_cents} />
        </Figure>
        <Figure label={t("budget.spent")}>
          <Money cents={summary.total_spent_cents} />
        </Figure>
        <div className="ml-auto flex items-center gap-2">
          <StatusBadge tone={!hasTarget ? "neutral" : over ? "over" : "good"}>{hasTarget ? meterText : t("budget.categoryNoTarget")}</StatusBadge>
          <AddTransactionsMenu month={month} onAddExpense={onAddExpense} />
        </div>
      </div>
      <Meter ratio={ratio} label={t("budget.overallMeterLabel")} valueText={meterText} tone={over ? "over" : "brand"} />
      {targetsExceedIncome(summary) && (
        <div role="note" className="flex gap-2 rounded-md bg-caution-bg p-3 text-caution-ink">
          <TriangleAlert aria-hidden className="mt-0.5 size-4 shrink-0" />
          <div>
            <p className="text-label">{t("budget.incomeWarningTitle")}</p>
            <p className="text-caption">
              {t("budget.incomeWarningDescription", {
                target: money.text(summary.total_target_cents),
                average: money.text(summary.average_monthly_income_cents),
              })}
            </p>
          </div>
        </div>
      )}
    </div>
  );
}

function Figure({ label, caption, tone = "text-ink", children }: { label: string; caption?: string; tone?: string; children: React.ReactNode }) {
  return (
    <div className="space-y-0.5">
      <p className="text-caption text-ink-dim">{label}</p>
      <p className={`text-stat ${tone}`}>{children}</p>
      {caption && <p className="max-w-64 text-micro text-ink-faint">{caption}</p>}
    </div>
  );
}

function AddTransactionsMenu({ month, onAddExpense }: { month: YearMonth; onAddExpense: () => void }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const apply = useApplyRecurringExpenses({
    onSuccess: (created) =>
      created.length > 0 ? toast.success(t("recurring.appliedExpenses", { count: created.length })) : toast.success(t("recurring.allAlreadyApplied")),
    onError: () => toast.error(t("recurring.applyFailed")),
  });
  return (
    <DropdownMenu.Root>
      <DropdownMenu.Trigger className={SECONDARY_BUTTON} disabled={apply.isPending}>
        {t("budget.addTransactions")}
        <ChevronDown aria-hidden className="size-4" />
      </DropdownMenu.Trigger>
      <DropdownMenu.Portal>
        <DropdownMenu.Content align="end" sideOffset={6} className="z-50 min-w-56 rounded-lg border border-line bg-card p-1 text-ink shadow-floating">
          <MenuItem onSelect={() => void navigate({ to: "/import" })}>{t("dashboard.importStatement")}</MenuItem>
          <MenuItem onSelect={onAddExpense}>{t("budget.addExpenseManually")}</MenuItem>
          <MenuItem onSelect={() => apply.mutate(month)}>{t("budget.applyRecurringExpenses")}</MenuItem>
        </DropdownMenu.Content>
      </DropdownMenu.Portal>
    </DropdownMenu.Root>
  );
}

function MenuItem({ onSelect, children }: { onSelect: () => void; children: string }) {
  return (
    <DropdownMenu.Item onSelect={onSelect} className="flex min-h-target cursor-pointer items-center rounded-md px-2 py-1.5 text-label outline-none data-[highlighted]:bg-hover">
      {children}
    </DropdownMenu.Item>
  );
}
