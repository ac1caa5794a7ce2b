// The vehicle's odometer, edited in place: a whole number of zero or more,
// otherwise the refusal stays under the field.
import { useTranslation } from "react-i18next";
import { CheckedNumberEdit } from "../../components/CheckedNumberEdit";
import { readWholeNumber } from "./carForms";

interface OdometerEditProps {
  value: number;
  disabled?: boolean;
  onSave: (odometerKm: number) => unknown;
}

function readOdometer(text: string): number | null {
  const reading = readWholeNumber(text);
  return reading.ok ? reading.value : null;
}

export function OdometerEdit({ value, disabled, onSave }: OdometerEditProps) {
  const { t, i18n } = useTranslation();
  const shown = `${value.toLocaleString(i18n.language)} km`;
  return (
    <CheckedNumberEdit
      value={value}
      display={shown}
      valueLabel={`${t("maintenance.odometer.label")}: ${shown}`}
      fieldLabel={t("maintenance.odometer.label")}
      read={readOdometer}
      refusal={t("maintenance.odometer.invalid")}
      disabled={disabled}
      onSave={onSave}
    />
  );
}
