// Retirement: how the invested accounts grow at a few monthly saving amounts
// against the nest egg that retiring at each age needs, in today's dollars.
// The model is in models/retirement.ts; this screen reads its inputs, shows
// its matrix and headline, and keeps the five settings.
import { useQuery } from "@tanstack/react-query";
import { Link } from "@tanstack/react-router";
import { TriangleAlert } from "lucide-react";
import { useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { Card, CardError, CardPlaceholder } from "../../components/Card";
import { ChoiceTabs } from "../../components/ChoiceTabs";
import { EmptyState } from "../../components/EmptyState";
import { PRIMARY_BUTTON, SECONDARY_BUTTON } from "../../components/FormField";
import { InfoTip } from "../../components/InfoTip";
import type { Tone } from "../../components/Meter";
import { Money, useMoney } from "../../components/Money";
import { StatusBadge } from "../../components/StatusBadge";
import { SurfaceHeading } from "../../components/SurfaceHeading";
import {
  currentAge,
  currentPace,
  DEFAULT_HORIZON,
  estimatedTaxPercent,
  firstAchievedColumn,
  HORIZONS,
  INFLATION_YEARLY,
  PACE_TIER,
  ageFromBirthDate,
  resolvePensions,
  retirementOutlook,
  roundToSaving,
  savingsControlMax,
  type CellStatus,
  type HorizonKey,
  type Outlook,
  type Pensions,
} from "../../models/retirement";
import { insightsQueries } from "../../queries/insights";
import { userProfileQueries } from "../../queries/userProfile";
import type { RetirementInput } from "../../records";
import { RetirementAssumptions } from "./RetirementAssumptions";

const HORIZON_KEYS: Record<HorizonKey, string> = {
  "30y": "retirement.horizonNext30",
  "12y": "retirement.horizonNext12",
  "6y": "retirement.horizonNext6",
};

const STATUS: Record<CellStatus, { key: string; tone: Tone }> = {
  achieved: { key: "retirement.statusAchieved", tone: "good" },
  close: { key: "retirement.statusClose", tone: "caution" },
  shortfall: { key: "retirement.statusShortfall", tone: "over" },
};

export function RetirementScreen() {
  const { t } = useTranslation();
  const input = useQuery(insightsQueries.retirementInput());
  // A local profile has no profile document: the core refuses the read, and
  // the screen goes on without a birth date or a country.
  const profile = useQuery(userProfileQueries.profile());
  const government = useQuery(insightsQueries.governmentPension());
  const employer = useQuery(insightsQueries.employerPension());
  const startAge = useQuery(insightsQueries.employerPensionStartAge());
  const taxRate = useQuery(insightsQueries.pensionTaxRate());
  const ageOverride = useQuery(insightsQueries.ageOverride());
  const settings = [government, employer, startAge, taxRate, ageOverride];
  const [now] = useState(() => new Date());

  let body;
  if (input.isError) body = <CardError onRetry={() => input.refetch()} />;
  else if (settings.find((query) => query.isError)) {
    body = <CardError onRetry={() => settings.forEach((query) => void query.refetch())} />;
  } else if (input.isPending || profile.isPending || settings.some((query) => query.isPending)) {
    body = <CardPlaceholder lines={4} />;
  } else if (input.data.account_balances.length === 0) {
    body = (
      <EmptyState
        title={t("retirement.emptyTitle")}
        body={t("retirement.emptyDescription")}
        action={
          <Link to="/wealth/accounts" className={PRIMARY_BUTTON}>
            {t("dashboard.goToAccounts")}
          </Link>
        }
      />
    );
  } else {
    const birthDate = profile.data?.birth_date ?? null;
    const pensions = resolvePensions(
      {
        governmentPensionCents: government.data ?? null,
        employerPensionCents: employer.data ?? null,
        employerPensionStartAge: startAge.data ?? null,
        taxRatePercent: taxRate.data ?? null,
        ageOverride: ageOverride.data ?? null,
      },
      profile.data?.country_code ?? null,
    );
    const profileAge = birthDate ? ageFromBirthDate(birthDate, now) : null;
    const age = currentAge(birthDate, ageOverride.data ?? null, now);
    const yearlySpending = input.data.avg_monthly_expense_cents * 12;
    return (
      <div className="flex flex-col gap-section-gap">
        <SurfaceHeading>{t("nav.retirement")}</SurfaceHeading>
        {input.data.expense_month_count === 0 && (
          <p role="note" className="flex items-center gap-2 rounded-xl border border-caution bg-caution-bg p-card-pad text-body text-caution-ink">
            <TriangleAlert aria-hidden className="size-4 shrink-0" />
            {t("retirement.noExpenseHistory")}
          </p>
        )}
        {age === null ? (
          <Card>
            <EmptyState title={t("retirement.ageRequiredTitle")} body={t("retirement.ageRequiredDescription")} />
          </Card>
        ) : (
          <OutlookCards input={input.data} age={age} pensions={pensions} />
        )}
        <RetirementAssumptions
          values={{
            pensions,
            governmentSaved: government.data !== null,
            taxRateSaved: taxRate.data ?? null,
            estimatePercent: Math.round(estimatedTaxPercent(yearlySpending) * 10) / 10,
            profileAge,
            ageOverride: ageOverride.data ?? null,
          }}
        />
      </div>
    );
  }
  return (
    <div className="flex flex-col gap-section-gap">
      <SurfaceHeading>{t("nav.retirement")}</SurfaceHeading>
      <Card>{body}</Card>
    </div>
  );
}

function OutlookCards({ input, age, pensions }: { input: RetirementInput; age: number; pensions: Pensions }) {
  const { t } = useTranslation();
  const money = useMoney();
  const pace = currentPace(input);
  const [explored, setExplored] = useState<number | null>(null);
  const [horizon, setHorizon] = useState<HorizonKey>(DEFAULT_HORIZON);
  const monthly = explored ?? pace;
  const outlook = useMemo(
    () => retirementOutlook({ input, age, pensions, paceCents: monthly, horizon }),
    [input, age, pensions, monthly, horizon],
  );
  const reached = firstAchievedColumn(outlook);
  const exploring = explored !== null;
  const words = {
    expense: money.text(input.avg_monthly_expense_cents),
    amount: money.text(outlook.tiers[PACE_TIER].monthlyCents),
  };
  const headline = reached
    ? t(exploring ? "retirement.headlineExploringWithAge" : "retirement.headlineAchievedWithAge", {
        ...words,
        age: reached.age,
        years: reached.years,
      })
    : t(exploring ? "retirement.headlineExploringNotAchieved" : "retirement.headlineNotAchieved", {
        ...words,
        horizon: HORIZONS[horizon][HORIZONS[horizon].length - 1],
      });
  return (
    <>
      <Card>
        <p className="text-h2 text-ink" aria-live="polite">
          {headline}
        </p>
        <SavingsControl pace={pace} monthly={monthly} exploring={exploring} onExplore={setExplored} />
      </Card>
      <Card title={t("retirement.matrixLegend")}>
        <ChoiceTabs
          label={t("retirement.horizonLabel")}
          choices={(Object.keys(HORIZONS) as HorizonKey[]).map((value) => ({ value, label: t(HORIZON_KEYS[value]) }))}
          value={horizon}
          onChange={setHorizon}
        >
          <Matrix outlook={outlook} exploring={exploring} />
        </ChoiceTabs>
      </Card>
    </>
  );
}

function SavingsControl({
  pace,
  monthly,
  exploring,
  onExplore,
}: {
  pace: number;
  monthly: number;
  exploring: boolean;
  onExplore: (cents: number | null) => void;
}) {
  const { t } = useTranslation();
  const money = useMoney();
  const max = savingsControlMax(pace);
  return (
    <div className="flex flex-wrap items-center gap-3">
      <label htmlFor="retirement-monthly-savings" className="text-label text-ink">
        {t("retirement.monthlySavings")}
      </label>
      <input
        id="retirement-monthly-savings"
        type="range"
        min={0}
        max={max}
        step={5_000}
        value={Math.min(monthly, max)}
        aria-valuetext={t("retirement.anchorLabel", { amount: money.text(monthly) })}
        onChange={(event) => onExplore(roundToSaving(Number(event.target.value)))}
        className="w-64 accent-[var(--brand)]"
      />
      <span className="text-body text-ink">{t("retirement.anchorLabel", { amount: money.figure(monthly) })}</span>
      {exploring && (
        <button type="button" onClick={() => onExplore(null)} className={SECONDARY_BUTTON}>
          {t("retirement.anchorReset")}
        </button>
      )}
    </div>
  );
}

function Matrix({ outlook, exploring }: { outlook: Outlook; exploring: boolean }) {
  const { t } = useTranslation();
  const money = useMoney();
  const rate = `${(INFLATION_YEARLY * 100).toFixed(1)}%`;
  return (
    <div className="overflow-x-auto">
      <table className="w-full text-body">
        <caption className="sr-only">{t("retirement.matrixLegend")}</caption>
        <thead>
          <tr className="text-label text-ink-dim">
            <th scope="col" className="py-2 text-left font-medium">
              {t("retirement.monthlySavings")}
            </th>
            {outlook.columns.map((column) => (
              <th key={column.years} scope="col" className="py-2 text-right font-medium">
                {t("retirement.columnAge", { age: column.age })}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          <tr className="border-t border-line">
            <th scope="row" className="py-2 text-left font-medium text-ink">
              <span className="inline-flex items-center gap-1">
                {t("retirement.nestEggNeeded")}
                <InfoTip label={t("retirement.todaysDollarsInfoAria")}>{t("retirement.todaysDollarsInfoPlain")}</InfoTip>
              </span>
            </th>
            {outlook.columns.map((column) => (
              <td key={column.years} className="py-2 text-right text-ink">
                <span className="inline-flex items-center justify-end gap-1">
                  <Money cents={column.neededTodayCents} />
                  <InfoTip label={t("retirement.nestEggFutureDetailAria", { age: column.age })}>
                    {t("retirement.nestEggFutureDetail", {
                      age: column.age,
                      years: column.years,
                      futureAmount: money.text(Math.round(column.neededCents)),
                      todaysAmount: money.text(column.neededTodayCents),
                      rate,
                    })}
                  </InfoTip>
                </span>
              </td>
            ))}
          </tr>
          {outlook.tiers.map((tier, index) => (
            <tr key={index} className={`border-t border-line ${index === PACE_TIER ? "bg-brand-soft" : ""}`}>
              <th scope="row" className="py-2 text-left font-medium text-ink">
                {t("retirement.anchorLabel", { amount: money.figure(tier.monthlyCents) })}
                {index === PACE_TIER && (
                  <span className="ml-1 text-caption text-ink-dim">
                    {t(exploring ? "retirement.exploringPace" : "retirement.currentPace")}
                  </span>
                )}
              </th>
              {tier.cells.map((cell, column) => (
                <td key={column} className="py-2 text-right">
                  <span className="flex flex-col items-end gap-0.5">
                    <Money cents={cell.projectedTodayCents} className="text-ink" />
                    <StatusBadge tone={STATUS[cell.status].tone}>{t(STATUS[cell.status].key)}</StatusBadge>
                  </span>
                </td>
              ))}
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}
