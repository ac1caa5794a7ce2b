// Today's cards about the chosen month: what is left of the budget, money in
// against money out, the top categories and the spending breakdown.
import { useQuery } from "@tanstack/react-query";
import { Link } from "@tanstack/react-router";
import { ChevronDown } from "lucide-react";
import { Collapsible } from "radix-ui";
import { useTranslation } from "react-i18next";
import { Card, CardError, CardPlaceholder, QueryState } from "../../components/Card";
import { categoryStatus, STATUS_TONE } from "../../components/categoryStatus";
import { EmptyState } from "../../components/EmptyState";
import { PRIMARY_BUTTON } from "../../components/FormField";
import { Meter } from "../../components/Meter";
import { Money, useMoney } from "../../components/Money";
import { StatusBadge } from "../../components/StatusBadge";
import { budgetQueries } from "../../queries/budget";
import { dashboardQueries } from "../../queries/dashboard";
import { incomeQueries } from "../../queries/income";
import type { BudgetSummary, TopBudgetCategory } from "../../records";
import type { YearMonth } from "../../search";
import { budgetBadge, spentOfIncomePercent } from "./todayFigures";

const LINK = "text-label text-brand-ink underline-offset-2 hover:underline";

export function BudgetRemainingCard({ period, monthTitle }: { period: YearMonth; monthTitle: string }) {
  const { t } = useTranslation();
  const money = useMoney();
  const summary = useQuery(budgetQueries.summary(period));
  return (
    <Card title={`${t("dashboard.budgetRemaining")} — ${monthTitle}`}>
      <QueryState
        query={summary}
        isEmpty={(data) => data.total_target_cents === 0}
        empty={
          <EmptyState
            title={t("dashboard.noBudget")}
            action={
              <Link to="/spending/budget" className={PRIMARY_BUTTON}>
                {t("dashboard.goToBudget")}
              </Link>
            }
          />
        }
      >
        {(data) => {
          const badge = budgetBadge(data.total_target_cents, data.total_spent_cents);
          return (
            <Link to="/spending/budget" className="flex flex-col gap-2 rounded-md">
              <div className="flex flex-wrap items-baseline gap-2">
                <Money cents={data.remaining_cents} className="text-stat text-ink" />
                <StatusBadge tone={badge.kind === "over" ? "over" : "good"}>
                  {t(badge.kind === "over" ? "dashboard.percentOver" : "dashboard.percentLeft", { percent: badge.percent })}
                </StatusBadge>
              </div>
              <Meter
                ratio={data.total_spent_cents / data.total_target_cents}
                label={t("dashboard.budgetMeterLabel")}
                valueText={t("dashboard.budgetMeterValue", { spent: money.text(data.total_spent_cents), target: money.text(data.total_target_cents) })}
                tone={badge.kind === "over" ? "over" : "brand"}
              />
              <p className="text-caption text-ink-dim">
                {t("dashboard.budgetMeterValue", { spent: money.text(data.total_spent_cents), target: money.text(data.total_target_cents) })}
              </p>
            </Link>
          );
        }}
      </QueryState>
    </Card>
  );
}

export function CashFlowCard({ period }: { period: YearMonth }) {
  const { t } = useTranslation();
  const income = useQuery(incomeQueries.total(period));
  const summary = useQuery(budgetQueries.summary(period));
  if (income.isPending || summary.isPending) {
    return (
      <Card title={t("dashboard.moneyIn")}>
        <CardPlaceholder lines={3} />
      </Card>
    );
  }
  if (income.isError || summary.isError) {
    return (
      <Card title={t("dashboard.moneyIn")}>
        <CardError onRetry={() => Promise.all([income.refetch(), summary.refetch()])} />
      </Card>
    );
  }
  if (income.data.total_cents <= 0) {
    return (
      <Link to="/spending/income" className="flex flex-col gap-1 rounded-xl border border-dashed border-line-strong bg-card p-card-pad hover:bg-hover">
        <span className="text-h3 text-ink">{t("dashboard.noIncomeThisMonth")}</span>
        <span className="text-caption text-ink-dim">{t("dashboard.recordIncome")}</span>
      </Link>
    );
  }
  return <CashFlowFigures incomeCents={income.data.total_cents} summary={summary.data} />;
}

function CashFlowFigures({ incomeCents, summary }: { incomeCents: number; summary: BudgetSummary }) {
  const { t } = useTranslation();
  const outCents = summary.total_spent_cents;
  const leftOver = incomeCents - outCents;
  const percent = spentOfIncomePercent(incomeCents, outCents);
  const short = leftOver < 0;
  return (
    <Card title={t("dashboard.cashFlow")}>
      {/* The three figures wrap to a second row when the card is too narrow for them side by side. */}
      <dl className="flex flex-wrap gap-x-4 gap-y-2">
        <div>
          <dt className="text-caption text-ink-dim">{t("dashboard.moneyIn")}</dt>
          <dd>
            <Money cents={incomeCents} className="text-h3" />
          </dd>
        </div>
        <div>
          <dt className="text-caption text-ink-dim">{t("dashboard.moneyOut")}</dt>
          <dd>
            <Money cents={outCents} className="text-h3" />
          </dd>
        </div>
        <div>
          <dt className="text-caption text-ink-dim">{t("dashboard.netLeftOver")}</dt>
          <dd>
            <Money cents={leftOver} sign="change" className={`text-h3 ${short ? "text-over-ink" : ""}`} />
          </dd>
        </div>
      </dl>
      <StatusBadge tone={short ? "over" : "good"} className="self-start">
        {t(short ? "dashboard.cashFlowShortfall" : "dashboard.cashFlowLeftOver")}
      </StatusBadge>
      <p className="text-caption text-ink-dim">{t("dashboard.cashFlowNetCaption")}</p>
      <Meter
        ratio={percent / 100}
        label={t("dashboard.cashFlowMeterLabel")}
        valueText={t("dashboard.cashFlowSpentOfIncome", { percent })}
        tone={short ? "over" : "brand"}
      />
      <p className="text-caption text-ink-dim">{t("dashboard.cashFlowSpentOfIncome", { percent })}</p>
      <Link to="/spending/income" className={LINK}>
        {t("dashboard.viewIncome")}
      </Link>
    </Card>
  );
}

function CategoryRow({ category }: { category: TopBudgetCategory }) {
  const { t } = useTranslation();
  const money = useMoney();
  const status = categoryStatus(category.target_cents, category.spent_cents);
  const spent = money.text(category.spent_cents);
  const target = money.text(category.target_cents);
  const over = money.text(category.spent_cents - category.target_cents);
  const remaining = money.text(Math.max(category.target_cents - category.spent_cents, 0));
  const spoken =
    status === "over"
      ? t("dashboard.categoryRowOver", { name: category.name, spent, target, amount: over })
      : status === "met"
        ? t("dashboard.categoryRowFullySpent", { name: category.name, spent, target })
        : t("dashboard.categoryRowUnder", { name: category.name, spent, target, remaining });
  const badge =
    status === "over"
      ? t("dashboard.categoryOverBy", { amount: over })
      : status === "met"
        ? t("dashboard.categoryFullySpent")
        : t("dashboard.categoryLeft", { amount: remaining });
  return (
    <li aria-label={spoken} className="flex items-center justify-between gap-2 py-1.5">
      <span aria-hidden className="min-w-0 truncate text-body">
        {category.name}
      </span>
      <span aria-hidden className="flex shrink-0 items-center gap-2">
        <Money cents={category.spent_cents} className="text-label" />
        {/* "No target" counts as under on Today. */}
        <StatusBadge tone={status === "no-target" ? STATUS_TONE.under : STATUS_TONE[status]}>{badge}</StatusBadge>
      </span>
    </li>
  );
}

export function TopCategoriesCard({ period, monthTitle }: { period: YearMonth; monthTitle: string }) {
  const { t } = useTranslation();
  const summary = useQuery(budgetQueries.summary(period));
  const top = useQuery(dashboardQueries.topCategories(period));
  // Shown only for a month that has a target.
  if (summary.data && summary.data.total_target_cents <= 0) return null;
  return (
    <Card title={`${t("dashboard.topCategories")} — ${monthTitle}`}>
      <QueryState
        query={top}
        isEmpty={(rows) => rows.length === 0 || rows.every((row) => row.spent_cents === 0)}
        empty={
          <EmptyState
            title={t("dashboard.noExpenses")}
            action={
              <Link to="/import" className={PRIMARY_BUTTON}>
                {t("dashboard.importStatement")}
              </Link>
            }
          />
        }
      >
        {(rows) => (
          <ul className="divide-y divide-line">
            {rows.map((category) => (
              <CategoryRow key={category.id} category={category} />
            ))}
          </ul>
        )}
      </QueryState>
    </Card>
  );
}

export function SpendingBreakdownCard({ period, monthTitle }: { period: YearMonth; monthTitle: string }) {
  const { t } = useTranslation();
  const breakdown = useQuery(dashboardQueries.breakdown(period));
  if (breakdown.isSuccess && breakdown.data.length === 0) return null;
  const title = `${t("dashboard.spendingBreakdown")} — ${monthTitle}`;
  if (!breakdown.isSuccess) {
    return (
      <Card title={title}>
        <QueryState query={breakdown}>{() => null}</QueryState>
      </Card>
    );
  }
  return (
    <Collapsible.Root defaultOpen className="rounded-xl border border-line bg-card p-card-pad">
      <Collapsible.Trigger className="group flex w-full items-center justify-between gap-2 rounded text-left">
        <h2 className="text-h3 text-ink">{title}</h2>
        <ChevronDown aria-hidden className="size-4 text-ink-dim transition-transform group-data-[state=open]:rotate-180" />
      </Collapsible.Trigger>
      <Collapsible.Content>
        <ul className="mt-3 divide-y divide-line">
          {breakdown.data.map((row) => (
            <li key={row.category_id} className="flex items-center justify-between gap-2 py-1.5">
              <span className="min-w-0 truncate text-body">{row.category_name}</span>
              <Money cents={row.spent_cents} className="text-label" />
            </li>
          ))}
        </ul>
      </Collapsible.Content>
    </Collapsible.Root>
  );
}
