// What the person is able to save: the share of income kept, the monthly
// amount left over (or the shortfall), its trend month by month, and the
// spending they have the most say over.
import { Link } from "@tanstack/react-router";
import { useTranslation } from "react-i18next";
import { Card } from "../../../components/Card";
import { useMoney } from "../../../components/Money";
import type { FinancialHealthDetail } from "../../../records";
import { SurplusTrendChart } from "./SurplusTrendChart";
import { formatPercent } from "../../../percent";

export function SavingsPanel({ detail }: { detail: FinancialHealthDetail }) {
  const { t, i18n } = useTranslation();
  const money = useMoney();
  const rate = detail.savings?.savings_rate_percent;
  const surplus = detail.savings?.avg_monthly_surplus_cents ?? 0;
  const trend = detail.monthly_surplus_trend;
  const monthCount = detail.figures.expense_month_count;

  return (
    <Card title={t("financialHealth.savings.title")}>
      {rate === undefined || rate === null ? (
        <Link to="/spending/income" className="text-label text-brand-ink underline-offset-2 hover:underline">
          {t("financialHealth.empty.noIncome")}
        </Link>
      ) : (
        <div className="flex flex-col gap-0.5">
          <span className="text-caption text-ink-dim">{t("financialHealth.savings.rateLabel")}</span>
          <p className="flex flex-wrap items-baseline gap-x-2">
            <span className="money text-h2 text-ink">
              {formatPercent(Math.round(rate) / 100, i18n.language, { digits: 0 })}
            </span>
            <span className="text-body text-ink-dim">
              {surplus < 0
                ? t("financialHealth.savings.deficitCaption", { surplus: money.text(-surplus) })
                : t("financialHealth.savings.rateCaption", { surplus: money.text(surplus) })}
            </span>
          </p>
        </div>
      )}
      {monthCount >= 1 && trend.length > 0 ? (
        <SurplusTrendChart months={trend} />
      ) : (
        <p className="text-caption text-ink-dim">{t("financialHealth.panel.savingsCapacity.trendEmpty")}</p>
      )}
      <div className="flex flex-col gap-1.5">
        <h3 className="text-label text-ink">{t("financialHealth.savings.findMoneyTitle")}</h3>
        <p className="text-caption text-ink-dim">{t("financialHealth.savings.findMoneySubtitle", { count: monthCount })}</p>
        {detail.top_discretionary_categories.length === 0 ? (
          <p className="text-caption text-ink-dim">{t("financialHealth.panel.savingsCapacity.discretionaryEmpty")}</p>
        ) : (
          <ul className="flex flex-col divide-y divide-line">
            {detail.top_discretionary_categories.map((category) => (
              <li key={category.category_id} className="flex items-center justify-between gap-2 py-1.5">
                <span className="min-w-0 truncate text-body text-ink">{category.category_name}</span>
                <span className="money text-body text-ink">
                  {t("financialHealth.savings.amountPerMonth", { amount: money.text(category.avg_monthly_spend_cents) })}
                </span>
              </li>
            ))}
          </ul>
        )}
      </div>
    </Card>
  );
}
