// The cushion target, edited where it is shown: a whole number of months in
// the allowed range, otherwise the refusal stays under the field.
import { useTranslation } from "react-i18next";
import { CheckedNumberEdit } from "../../../components/CheckedNumberEdit";
import { parseTargetMonths } from "./moneyPlan";

interface TargetMonthsEditProps {
  months: number;
  disabled: boolean;
  onSave: (months: number) => unknown;
}

export function TargetMonthsEdit({ months, disabled, onSave }: TargetMonthsEditProps) {
  const { t } = useTranslation();
  const label = t("financialHealth.panel.emergencyFund.targetEditLabel");
  return (
    <CheckedNumberEdit
      value={months}
      display={t("financialHealth.panel.cushion.targetValue", { months })}
      valueLabel={label}
      fieldLabel={label}
      read={parseTargetMonths}
      refusal={t("financialHealth.validation.targetMonths")}
      disabled={disabled}
      onSave={onSave}
      valueClassName="text-h3 text-ink"
      fieldClassName="money w-20"
    />
  );
}
