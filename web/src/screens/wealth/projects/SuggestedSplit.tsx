// The suggested monthly split: one amount per unfinished goal, prefilled with
// the core's suggestion, summed to the cent against the monthly surplus.
// Confirming earmarks the amounts in the chosen account; skipping settles the
// month without earmarking anything. A settled month shows what was done and
// can be reopened.
import { ChevronDown, ChevronRight } from "lucide-react";
import { useId, useState } from "react";
import { useTranslation } from "react-i18next";
import { toast } from "sonner";
import { AmountInput } from "../../../components/AmountInput";
import { Card } from "../../../components/Card";
import { CONTROL_CLASS, PRIMARY_BUTTON, SECONDARY_BUTTON } from "../../../components/FormField";
import { InfoTip } from "../../../components/InfoTip";
import { Meter } from "../../../components/Meter";
import { Money, useMoney } from "../../../components/Money";
import { StatusBadge } from "../../../components/StatusBadge";
import { formatIsoDate, formatMonthYear, todayIso } from "../../../dates";
import { useClearSuggestionSkip, useConfirmAllocations, useSkipSuggestion } from "../../../queries/projects";
import type { AllocationSuggestion, SuggestedAllocation } from "../../../records";
import { HoldingAccountOptions } from "./accountChoices";
import { splitFits, splitSums } from "./projectRules";

const SCOPE = "suggested-split";

export function SuggestedSplitSection({ allocation }: { allocation: SuggestedAllocation }) {
  // Reopened: the person chose to adjust a settled month.
  const [reopened, setReopened] = useState(false);
  if (allocation.settlement && !reopened) return <SettledCard allocation={allocation} onReopen={() => setReopened(true)} />;
  if (allocation.suggestions.length === 0) return null;
  return <SplitCard allocation={allocation} onSettled={() => setReopened(false)} />;
}

function monthText(yearMonth: string, language: string): string {
  const [year, month] = yearMonth.split("-").map(Number);
  return Number.isInteger(year) && Number.isInteger(month) ? formatMonthYear(year, month, language) : yearMonth;
}

/** The fields' values, replaced whenever the core suggests something new. */
function useSplitFields(suggestions: readonly AllocationSuggestion[]) {
  const signature = suggestions.map((row) => `${row.project_id}:${row.suggested_cents}`).join(",");
  const [edits, setEdits] = useState<{ signature: string; values: ReadonlyMap<number, number | null> } | null>(null);
  const values = edits?.signature === signature ? edits.values : new Map(suggestions.map((row) => [row.project_id, row.suggested_cents]));
  const set = (projectId: number, cents: number | null) => setEdits({ signature, values: new Map(values).set(projectId, cents) });
  return { values, set };
}

function SplitCard({ allocation, onSettled }: { allocation: SuggestedAllocation; onSettled: () => void }) {
  const { t, i18n } = useTranslation();
  const money = useMoney();
  const accountSelectId = useId();
  const [open, setOpen] = useState(true);
  const [accountId, setAccountId] = useState("");
  const { values, set } = useSplitFields(allocation.suggestions);
  const fields = allocation.suggestions.map((row) => values.get(row.project_id) ?? null);
  const sums = splitSums(fields, allocation.available_surplus_cents);
  const confirm = useConfirmAllocations({
    scope: SCOPE,
    onSuccess: (created) => {
      toast.success(t("projects.suggestionConfirmed", { count: created.length }));
      onSettled();
    },
    onError: (error) => toast.error(t("projects.suggestionConfirmFailed", { message: error.message })),
  });
  const skip = useSkipSuggestion({
    scope: SCOPE,
    onSuccess: (month) => {
      toast.success(t("projects.suggestionSkipped", { month: monthText(month, i18n.language) }));
      onSettled();
    },
    onError: () => toast.error(t("toast.saveFailed")),
  });
  const busy = confirm.isPending || skip.isPending;
  const canConfirm = splitFits(sums) && accountId !== "" && !busy;
  const send = () => {
    const date = todayIso();
    confirm.mutate({
      allocations: allocation.suggestions.map((row, index) => ({ project_id: row.project_id, account_id: Number(accountId), amount_cents: fields[index] ?? 0, date })),
    });
  };
  return (
    <Card
      title={t("projects.suggestionTitle")}
      action={
        <button
          type="button"
          aria-expanded={open}
          aria-label={t(open ? "projects.collapseSuggestion" : "projects.expandSuggestion")}
          onClick={() => setOpen(!open)}
          className="rounded p-1 text-ink-dim hover:bg-hover"
        >
          {open ? <ChevronDown aria-hidden className="size-4" /> : <ChevronRight aria-hidden className="size-4" />}
        </button>
      }
    >
      {open && (
        <>
          <p className="text-caption text-ink-dim">{t("projects.suggestionIntro")}</p>
          <ul className="divide-y divide-line">
            {allocation.suggestions.map((row) => (
              <SuggestionRow key={row.project_id} row={row} value={values.get(row.project_id) ?? null} onChange={(cents) => set(row.project_id, cents)} disabled={busy} />
            ))}
          </ul>
          <dl className="grid grid-cols-[minmax(0,1fr)_auto] gap-x-4 gap-y-1 text-body">
            <dt className="flex items-center gap-1 text-ink-dim">
              {t("projects.suggestionSurplus")}
              <InfoTip label={t("projects.suggestionSurplusInfoAria")}>{t("projects.suggestionSurplusInfoPlain")}</InfoTip>
            </dt>
            <dd className="text-end">
              <Money cents={allocation.available_surplus_cents} />
            </dd>
            <dt className="text-ink-dim">{t("projects.suggestionTotal")}</dt>
            <dd className="text-end">{sums ? <Money cents={Number(sums.allocated)} /> : "—"}</dd>
          </dl>
          {sums && splitFits(sums) ? (
            <p className="text-caption text-ink-dim">{t("projects.suggestionRemainder", { amount: money.text(Number(sums.left)) })}</p>
          ) : (
            <p role="alert" className="text-caption text-over-ink">
              {t("projects.suggestionOverBy", { amount: sums ? money.text(Number(-sums.left)) : "—" })}
            </p>
          )}
          <div className="flex flex-col gap-1">
            <label htmlFor={accountSelectId} className="text-label text-ink">
              {t("projects.suggestionAccountLabel")}
            </label>
            <select id={accountSelectId} value={accountId} disabled={busy} onChange={(event) => setAccountId(event.target.value)} className={CONTROL_CLASS}>
              <HoldingAccountOptions />
            </select>
            {accountId === "" && <p className="text-caption text-ink-dim">{t("projects.suggestionAccountRequired")}</p>}
          </div>
          <div className="flex flex-wrap gap-2">
            <button type="button" className={SECONDARY_BUTTON} disabled={busy} onClick={() => skip.mutate()}>
              {t("projects.suggestionSkip")}
            </button>
            <button type="button" className={PRIMARY_BUTTON} disabled={!canConfirm} onClick={send}>
              {t("projects.suggestionConfirm")}
            </button>
          </div>
          <p className="text-caption text-ink-dim">{t("projects.suggestionCadenceNote", { date: formatIsoDate(allocation.next_suggestion_date, i18n.language) })}</p>
        </>
      )}
    </Card>
  );
}

interface SuggestionRowProps {
  row: AllocationSuggestion;
  value: number | null;
  onChange: (cents: number | null) => void;
  disabled: boolean;
}

function SuggestionRow({ row, value, onChange, disabled }: SuggestionRowProps) {
  const { t, i18n } = useTranslation();
  const money = useMoney();
  const label = t("projects.suggestionAmountLabel", { name: row.project_name });
  const cents = value ?? 0;
  return (
    <li className="grid gap-2 py-3 sm:grid-cols-[minmax(0,1fr)_12rem] sm:items-center">
      <div className="min-w-0 space-y-1">
        <p className="text-label text-ink">{row.project_name}</p>
        <p className="flex flex-wrap items-center gap-x-3 gap-y-1 text-caption text-ink-dim">
          <span className="money">{t("projects.savedOfTarget", { saved: money.text(row.saved_cents), target: money.text(row.target_cents) })}</span>
          {row.target_date && <span>{formatIsoDate(row.target_date, i18n.language)}</span>}
          {row.months_to_target !== null && <span>{t("projects.suggestionMonthsToTarget", { count: row.months_to_target })}</span>}
          <StatusBadge tone="neutral">{t("projects.remainingBadge", { amount: money.text(row.remaining_cents) })}</StatusBadge>
        </p>
        <Meter
          ratio={row.target_cents > 0 ? (row.saved_cents + cents) / row.target_cents : 0}
          label={t("projects.meterLabel", { name: row.project_name })}
          valueText={t("projects.savedOfTarget", { saved: money.text(row.saved_cents + cents), target: money.text(row.target_cents) })}
        />
      </div>
      <div>
        <AmountInput aria-label={label} value={cents} onValueChange={onChange} disabled={disabled} />
        {cents > row.remaining_cents && <p className="mt-1 text-caption text-caution-ink">{t("projects.suggestionExceedsRemaining")}</p>}
      </div>
    </li>
  );
}

function SettledCard({ allocation, onReopen }: { allocation: SuggestedAllocation; onReopen: () => void }) {
  const { t, i18n } = useTranslation();
  const money = useMoney();
  const settlement = allocation.settlement;
  const clearSkip = useClearSuggestionSkip({ scope: SCOPE, onSuccess: onReopen, onError: () => toast.error(t("toast.saveFailed")) });
  if (!settlement) return null;
  const nextDate = formatIsoDate(allocation.next_suggestion_date, i18n.language);
  const confirmed = settlement.settled_by === "confirm";
  const hint = confirmed && allocation.suggestions.length > 0 ? t("projects.suggestionSettledNewGoals") : t("projects.suggestionSettledNext", { date: nextDate });
  return (
    <Card title={t(confirmed ? "projects.suggestionSettledConfirmedTitle" : "projects.suggestionSettledSkippedTitle")}>
      {confirmed ? (
        <>
          <p className="text-body text-ink">
            {t("projects.suggestionSettledConfirmedBody", {
              date: formatIsoDate(settlement.settled_date ?? "", i18n.language),
              amount: money.text(settlement.confirmed_total_cents ?? 0),
              count: settlement.confirmed_project_count ?? 0,
            })}
          </p>
          <p className="text-caption text-ink-dim">
            {allocation.remaining_surplus_cents > 0
              ? t("projects.suggestionSettledRemainder", { amount: money.text(allocation.remaining_surplus_cents) })
              : t("projects.suggestionSettledFullyAllocated")}
          </p>
        </>
      ) : (
        <p className="text-body text-ink">{t("projects.suggestionSettledSkippedBody", { month: monthText(settlement.settled_month, i18n.language) })}</p>
      )}
      <p className="text-caption text-ink-dim">{hint}</p>
      <div>
        <button type="button" className={SECONDARY_BUTTON} disabled={clearSkip.isPending} onClick={() => (confirmed ? onReopen() : clearSkip.mutate())}>
          {t(confirmed ? "projects.suggestionSettledAdjust" : "projects.suggestionSettledShow")}
        </button>
      </div>
    </Card>
  );
}
