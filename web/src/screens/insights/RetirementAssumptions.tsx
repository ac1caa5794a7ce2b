// The retirement outlook's five settings. Each field saves on its own; a value
// the core refuses is shown under its field and the typed text stays.
import type { UseMutationResult } from "@tanstack/react-query";
import { useId, useState, type FormEvent, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { AmountInput } from "../../components/AmountInput";
import { Card } from "../../components/Card";
import { CONTROL_CLASS, SECONDARY_BUTTON } from "../../components/FormField";
import { StatusBadge } from "../../components/StatusBadge";
import type { CommandError } from "../../errors";
import { localeOf } from "../../money";
import { type Pensions } from "../../models/retirement";
import {
  useClearPensionTaxRate,
  useSetAgeOverride,
  useSetEmployerPension,
  useSetEmployerPensionStartAge,
  useSetGovernmentPension,
  useSetPensionTaxRate,
} from "../../queries/insights";

type SaveMutation = UseMutationResult<null, CommandError, number>;

interface FieldFrameProps {
  label: string;
  inputId: string;
  badge?: ReactNode;
  notes: readonly (string | null | false)[];
  error: string | null;
  disabled: boolean;
  onSubmit: () => void;
  children: ReactNode;
}

function FieldFrame({ label, inputId, badge, notes, error, disabled, onSubmit, children }: FieldFrameProps) {
  const { t } = useTranslation();
  const submit = (event: FormEvent) => {
    event.preventDefault();
    onSubmit();
  };
  return (
    <form onSubmit={submit} className="flex flex-col gap-1 border-t border-line pt-3 first:border-t-0 first:pt-0">
      <div className="flex flex-wrap items-center gap-2">
        <label htmlFor={inputId} className="text-label text-ink">
          {label}
        </label>
        {badge}
      </div>
      <div className="flex flex-wrap items-start gap-2">
        {children}
        <button type="submit" disabled={disabled} className={SECONDARY_BUTTON}>
          {t("common.save")}
        </button>
      </div>
      {error && (
        <p role="alert" className="text-caption text-over-ink">
          {error}
        </p>
      )}
      {notes.filter(Boolean).map((note) => (
        <p key={note as string} className="text-caption text-ink-dim">
          {note}
        </p>
      ))}
    </form>
  );
}

function errorText(mutation: { error: CommandError | null }): string | null {
  return mutation.error ? mutation.error.message : null;
}

function AmountSetting({ label, cents, mutation, notes, badge }: { label: string; cents: number; mutation: SaveMutation; notes: readonly (string | null | false)[]; badge?: ReactNode }) {
  const inputId = useId();
  const [draft, setDraft] = useState<number | null>(cents);
  return (
    <FieldFrame
      label={label}
      inputId={inputId}
      badge={badge}
      notes={notes}
      error={errorText(mutation)}
      disabled={mutation.isPending || draft === null}
      onSubmit={() => draft !== null && mutation.mutate(draft)}
    >
      <AmountInput id={inputId} value={draft ?? 0} onValueChange={setDraft} className={`${CONTROL_CLASS} w-40`} />
    </FieldFrame>
  );
}

/** A whole number typed as digits only; anything else is refused before sending. */
function WholeSetting({
  label,
  value,
  mutation,
  notes,
  badge,
  suffix,
  required = false,
}: {
  label: string;
  value: number | null;
  mutation: SaveMutation;
  notes: readonly (string | null | false)[];
  badge?: ReactNode;
  suffix?: string;
  required?: boolean;
}) {
  const { t } = useTranslation();
  const inputId = useId();
  const [draft, setDraft] = useState(value === null ? "" : String(value));
  const [refused, setRefused] = useState(false);
  const submit = () => {
    const text = draft.trim();
    if (!/^\d+$/.test(text)) {
      setRefused(true);
      return;
    }
    setRefused(false);
    mutation.mutate(Number(text));
  };
  return (
    <FieldFrame
      label={label}
      inputId={inputId}
      badge={badge}
      notes={notes}
      error={refused ? t("validation.required") : errorText(mutation)}
      disabled={mutation.isPending}
      onSubmit={submit}
    >
      <span className="flex items-center gap-1">
        <input
          id={inputId}
          type="number"
          min={0}
          step={1}
          value={draft}
          required={required}
          aria-invalid={refused || mutation.isError}
          onChange={(event) => setDraft(event.target.value)}
          className={`${CONTROL_CLASS} w-24`}
        />
        {suffix && <span className="text-body text-ink-dim">{suffix}</span>}
      </span>
    </FieldFrame>
  );
}

export interface AssumptionValues {
  pensions: Pensions;
  governmentSaved: boolean;
  taxRateSaved: number | null;
  /** The automatic estimate, in percent with one decimal. */
  estimatePercent: number;
  profileAge: number | null;
  ageOverride: number | null;
}

export function RetirementAssumptions({ values }: { values: AssumptionValues }) {
  const { t, i18n } = useTranslation();
  const { pensions } = values;
  // "23,4" in French: the texts place the per cent sign, the number is the language's.
  const estimateRate = new Intl.NumberFormat(localeOf(i18n.language), { maximumFractionDigits: 1 }).format(values.estimatePercent);
  const government = useSetGovernmentPension();
  const employer = useSetEmployerPension();
  const startAge = useSetEmployerPensionStartAge();
  const taxRate = useSetPensionTaxRate();
  const clearTaxRate = useClearPensionTaxRate();
  const age = useSetAgeOverride();
  const automatic = pensions.taxModel.kind === "automatic";
  const noTax = pensions.taxModel.kind === "manual" && values.taxRateSaved === null;
  return (
    <Card title={t("retirement.settingsTitle")}>
      <div className="flex flex-col gap-3">
        {values.profileAge !== null ? (
          <p className="text-body text-ink">{t("retirement.ageFromProfileNote", { age: values.profileAge })}</p>
        ) : (
          <WholeSetting
            key={`age-${values.ageOverride}`}
            label={t("retirement.ageLabel")}
            value={values.ageOverride}
            mutation={age}
            notes={[t("retirement.ageManualNote")]}
            required
          />
        )}
        <AmountSetting
          key={`government-${pensions.governmentCents}`}
          label={t("retirement.governmentPensionLabel")}
          cents={pensions.governmentCents}
          mutation={government}
          notes={[
            values.pensions.governmentIsDefault && t("retirement.governmentPensionCaDefaultNote"),
            pensions.governmentAgeGated && t("retirement.governmentPensionAgeGateNote"),
            t("retirement.governmentPensionDisclaimer"),
          ]}
        />
        <AmountSetting
          key={`employer-${pensions.employerCents}`}
          label={t("retirement.employerPensionLabel")}
          cents={pensions.employerCents}
          mutation={employer}
          notes={[t("retirement.employerPensionDisclaimer")]}
        />
        <WholeSetting
          key={`start-${pensions.employerStartAge}`}
          label={t("retirement.employerPensionStartAgeLabel")}
          value={pensions.employerStartAge}
          mutation={startAge}
          notes={[t("retirement.employerPensionStartAgeNote")]}
        />
        <WholeSetting
          key={`tax-${values.taxRateSaved}`}
          label={t("retirement.pensionTaxRateLabel")}
          value={pensions.taxModel.kind === "manual" ? pensions.taxModel.percent : null}
          mutation={taxRate}
          suffix="%"
          badge={
            automatic ? (
              <StatusBadge tone="brand">{t("retirement.pensionTaxRateAutoBadge")}</StatusBadge>
            ) : noTax ? (
              <StatusBadge tone="neutral">{t("retirement.pensionTaxRateZeroBadge")}</StatusBadge>
            ) : undefined
          }
          notes={[
            automatic && t("retirement.pensionTaxRateAutoNote", { rate: estimateRate }),
            noTax && t("retirement.pensionTaxRateZeroNote"),
            t("retirement.pensionTaxRateNote"),
          ]}
        />
        {values.taxRateSaved !== null && (
          <button
            type="button"
            disabled={clearTaxRate.isPending}
            onClick={() => clearTaxRate.mutate()}
            className={`${SECONDARY_BUTTON} w-fit`}
          >
            {t("retirement.pensionTaxRateUseEstimate", { rate: estimateRate })}
          </button>
        )}
      </div>
    </Card>
  );
}
