// The financial-health card (Today, and the wealth screens): the suggested
// next step, the emergency cushion against its target, the savings rate or
// the monthly shortfall, and a disclaimer behind a toggle.
import { useQuery } from "@tanstack/react-query";
import { Link } from "@tanstack/react-router";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { Card, CardError, CardPlaceholder } from "../../components/Card";
import { EmptyState } from "../../components/EmptyState";
import { Meter } from "../../components/Meter";
import { useMoney } from "../../components/Money";
import { localeOf } from "../../money";
import { dashboardQueries } from "../../queries/dashboard";
import type { FinancialHealthSummary } from "../../records";
import { COVERAGE_CAP_MONTHS, DEFAULT_TARGET_MONTHS } from "./todayFigures";

const LINK = "text-label text-brand-ink underline-offset-2 hover:underline";

export function FinancialHealthCard() {
  const { t } = useTranslation();
  const health = useQuery(dashboardQueries.financialHealth());
  return (
    <Card title={t("financialHealth.card.title")}>
      {health.isPending ? (
        <CardPlaceholder lines={4} />
      ) : health.isError ? (
        <CardError onRetry={() => health.refetch()} />
      ) : health.data.data_sufficient ? (
        <HealthFigures summary={health.data} />
      ) : (
        <EmptyState title={t("financialHealth.empty.title")} body={t("financialHealth.empty.bodyNoCount")} />
      )}
    </Card>
  );
}

function HealthFigures({ summary }: { summary: FinancialHealthSummary }) {
  const { t, i18n } = useTranslation();
  const money = useMoney();
  const [disclaimerOpen, setDisclaimerOpen] = useState(false);
  const oneDecimal = new Intl.NumberFormat(localeOf(i18n.language), { maximumFractionDigits: 1 });
  const fund = summary.emergency_fund;
  const rate = summary.savings?.savings_rate_percent;
  const surplus = summary.savings?.avg_monthly_surplus_cents ?? 0;

  const covered = (months: number) =>
    months >= COVERAGE_CAP_MONTHS ? t("financialHealth.card.monthsCapped") : t("financialHealth.card.months", { months: oneDecimal.format(months) });

  return (
    <div className="flex flex-col gap-3">
      <div>
        <p className="text-caption text-ink-dim">{t("financialHealth.card.suggestedNextStep")}</p>
        <p className="text-h3 text-ink">{t(`financialHealth.card.action.${summary.waterfall.action_line_key}`)}</p>
      </div>
      {fund && (
        <div className="flex flex-col gap-1.5">
          <p className="text-body">
            {t("financialHealth.card.cushionSentence", {
              months: covered(fund.coverage_months),
              target: t("financialHealth.card.months", { months: fund.target_months || DEFAULT_TARGET_MONTHS }),
            })}
          </p>
          <Meter
            ratio={fund.progress_ratio}
            label={t("financialHealth.card.cushionMeterLabel")}
            valueText={t("financialHealth.card.cushionMeterValue", { percent: Math.round(Math.min(fund.progress_ratio, 1) * 100) })}
            tone="good"
          />
        </div>
      )}
      {rate === undefined || rate === null ? (
        <Link to="/spending/income" className={LINK}>
          {t("financialHealth.empty.noIncome")}
        </Link>
      ) : surplus < 0 ? (
        <p className="text-body">{t("financialHealth.card.deficitSentence", { surplus: money.text(-surplus) })}</p>
      ) : (
        <p className="text-body">
          {t("financialHealth.card.savingsSentence", { percent: oneDecimal.format(rate), surplus: money.text(surplus) })}
        </p>
      )}
      <p className="text-caption text-ink-dim">{t("financialHealth.card.trailingNote")}</p>
      <div className="flex flex-wrap items-center justify-between gap-2">
        <Link to="/wealth/where-to-put-your-money" className={LINK}>
          {t("financialHealth.card.seeThePlan")}
        </Link>
        <button
          type="button"
          aria-expanded={disclaimerOpen}
          onClick={() => setDisclaimerOpen((open) => !open)}
          className="rounded px-1 text-caption text-ink-dim underline-offset-2 hover:underline"
        >
          {t("financialHealth.card.disclaimerCompact")}
        </button>
      </div>
      {disclaimerOpen && <p className="text-caption text-ink-dim">{t("financialHealth.disclaimer")}</p>}
    </div>
  );
}
