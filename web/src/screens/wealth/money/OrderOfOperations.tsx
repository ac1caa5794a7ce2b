// The four steps in the order they should be taken: finished steps say so,
// the current one says "You're here" and can explain, with the person's own
// figures, why it comes first.
import { useId, useState } from "react";
import { useTranslation } from "react-i18next";
import { Card } from "../../../components/Card";
import { useMoney } from "../../../components/Money";
import { StatusBadge } from "../../../components/StatusBadge";
import { localeOf } from "../../../money";
import type { FinancialHealthDetail } from "../../../records";
import { reasoningMonths, stepState, WATERFALL_STEPS } from "./moneyPlan";

export function OrderOfOperations({ waterfall }: { waterfall: FinancialHealthDetail["waterfall"] }) {
  const { t } = useTranslation();
  return (
    <Card title={t("financialHealth.waterfall.orderOfOperations")}>
      <ol className="flex flex-col gap-2">
        {WATERFALL_STEPS.map((step, index) => {
          const state = stepState(step, waterfall.current_step, waterfall.completed_steps);
          return (
            <li
              key={step}
              aria-current={state === "current" ? "step" : undefined}
              className={`flex flex-col gap-2 rounded-lg border p-3 ${state === "current" ? "border-brand bg-brand-soft/40" : "border-line"}`}
            >
              <div className="flex flex-wrap items-center gap-2">
                <span className="money text-caption text-ink-dim">{index + 1}.</span>
                <span className={`text-body ${state === "later" ? "text-ink-dim" : "text-ink"}`}>
                  {t(`financialHealth.waterfall.steps.${step}`)}
                </span>
                {state === "done" && <StatusBadge tone="good">{t("financialHealth.waterfall.done")}</StatusBadge>}
                {state === "current" && <StatusBadge tone="brand">{t("financialHealth.waterfall.youreHere")}</StatusBadge>}
                {state === "later" && <span className="text-micro text-ink-faint">{t("financialHealth.waterfall.comesLater")}</span>}
              </div>
              {state === "current" && <WhyThisFirst waterfall={waterfall} />}
            </li>
          );
        })}
      </ol>
    </Card>
  );
}

function WhyThisFirst({ waterfall }: { waterfall: FinancialHealthDetail["waterfall"] }) {
  const { t, i18n } = useTranslation();
  const money = useMoney();
  const [open, setOpen] = useState(false);
  const textId = useId();
  const oneDecimal = new Intl.NumberFormat(localeOf(i18n.language), { minimumFractionDigits: 1, maximumFractionDigits: 1 });
  const params = waterfall.reasoning_params;
  return (
    <div className="flex flex-col gap-1">
      <button
        type="button"
        aria-expanded={open}
        aria-controls={textId}
        onClick={() => setOpen((shown) => !shown)}
        className="self-start rounded px-1 text-label text-brand-ink underline-offset-2 hover:underline"
      >
        {t("financialHealth.waterfall.whyThisFirst")}
      </button>
      {open && (
        <p id={textId} className="text-body text-ink">
          {t(`financialHealth.waterfall.reasoning.${waterfall.reasoning_key}`, {
            months: reasoningMonths(params.coverage_months, (value) => oneDecimal.format(value)),
            target: params.target_months,
            debt: money.text(params.credit_card_debt_cents),
            surplus: money.text(params.avg_monthly_surplus_cents),
          })}
        </p>
      )}
    </div>
  );
}
