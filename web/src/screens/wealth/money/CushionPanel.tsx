// The savings cushion: months of spending the chequing and savings balances
// cover, against a target the person edits in place.
import { useIsMutating } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { toast } from "sonner";
import { Card } from "../../../components/Card";
import { Meter, type Tone } from "../../../components/Meter";
import { useMoney } from "../../../components/Money";
import { StatusBadge } from "../../../components/StatusBadge";
import { localeOf } from "../../../money";
import { useSetEmergencyFundTarget } from "../../../queries/financialHealth";
import type { FinancialHealthDetail } from "../../../records";
import { COVERAGE_CAP_MONTHS } from "./moneyPlan";
import { TargetMonthsEdit } from "./TargetMonthsEdit";

const STATUS_TONE: Record<string, Tone> = { funded: "good", approaching: "caution", underfunded: "over" };

export function CushionPanel({ detail }: { detail: FinancialHealthDetail }) {
  const { t, i18n } = useTranslation();
  const money = useMoney();
  const setTarget = useSetEmergencyFundTarget({
    onSuccess: () => toast.success(t("financialHealth.toast.targetUpdated")),
    onError: () => toast.error(t("toast.saveFailed")),
  });
  const saving = useIsMutating({ mutationKey: ["set_emergency_fund_target"] }) > 0;
  const oneDecimal = new Intl.NumberFormat(localeOf(i18n.language), { minimumFractionDigits: 1, maximumFractionDigits: 1 });
  const fund = detail.emergency_fund;
  const target = fund?.target_months ?? detail.waterfall.reasoning_params.target_months;
  const figures = detail.figures;

  return (
    <Card title={t("financialHealth.panel.cushion.title")}>
      {fund && (
        <>
          <div className="flex flex-wrap items-baseline gap-x-2 gap-y-1">
            <span className="text-h2 text-ink">
              {fund.coverage_months >= COVERAGE_CAP_MONTHS
                ? t("financialHealth.monthsCapped")
                : t("financialHealth.months", { months: oneDecimal.format(fund.coverage_months) })}
            </span>
            <span className="text-body text-ink-dim">{t("financialHealth.panel.cushion.coveredCaption", { target })}</span>
            <StatusBadge tone={STATUS_TONE[fund.status] ?? "neutral"}>
              {t(`financialHealth.panel.cushion.status.${fund.status}`)}
            </StatusBadge>
          </div>
          <Meter
            ratio={fund.progress_ratio}
            tone={STATUS_TONE[fund.status] ?? "neutral"}
            label={t("financialHealth.panel.cushion.meterLabel")}
            valueText={t("financialHealth.panel.cushion.meterValue", { percent: Math.round(Math.min(fund.progress_ratio, 1) * 100) })}
          />
        </>
      )}
      <div className="flex flex-col gap-0.5">
        <span className="text-caption text-ink-dim">{t("financialHealth.panel.cushion.targetLabel")}</span>
        <TargetMonthsEdit months={target} disabled={saving} onSave={(months) => setTarget.mutate(months)} />
      </div>
      <p className="text-body text-ink">
        {t("financialHealth.panel.cushion.sourceLine", {
          liquid: money.text(figures.liquid_savings_cents),
          expenses: money.text(figures.avg_monthly_expenses_cents),
        })}
      </p>
      <p className="text-caption text-ink-dim">{t("financialHealth.panel.cushion.trailingNote", { count: figures.expense_month_count })}</p>
      <p className="text-caption text-ink-dim">{t("financialHealth.panel.cushion.savingsOnlyNote")}</p>
    </Card>
  );
}
