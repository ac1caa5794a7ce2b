// Income of the month ("/spending/income"): what came in, the month's entries
// and the sources with their latest month and the year's total.
import { useQuery } from "@tanstack/react-query";
import { Plus } from "lucide-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { Card, QueryState } from "../../components/Card";
import { EmptyState } from "../../components/EmptyState";
import { PRIMARY_BUTTON, SECONDARY_BUTTON } from "../../components/FormField";
import { Money } from "../../components/Money";
import { StatusBadge } from "../../components/StatusBadge";
import { SurfaceHeading } from "../../components/SurfaceHeading";
import { defaultDateInMonth, formatIsoDate, formatMonthYear } from "../../dates";
import { accountQueries } from "../../queries/accounts";
import { incomeQueries } from "../../queries/income";
import type { IncomeEntry, IncomeSourceSummary } from "../../records";
import { useSelectedMonth } from "../selectedMonth";
import { INCOME_TYPES, labelKeyOf } from "../choices";
import { IncomeEntryPanel } from "./IncomeEntryPanel";
import { IncomeSourcePanel } from "./IncomeSourcePanel";

const TABLE = "w-full border-collapse text-body";
const HEAD_ROW = "border-b border-line text-left text-column-head text-ink-dim";
const BODY_ROW = "cursor-pointer border-b border-line last:border-b-0 hover:bg-hover";
const CELL = "px-3 py-2 align-middle";

export function IncomeScreen() {
  const { t, i18n } = useTranslation();
  const month = useSelectedMonth();
  const sources = useQuery(incomeQueries.sources());
  const total = useQuery(incomeQueries.total(month));
  const entries = useQuery(incomeQueries.entriesByMonth(month));
  const [entryOpen, setEntryOpen] = useState<IncomeEntry | "new" | null>(null);
  const [sourceOpen, setSourceOpen] = useState<IncomeSourceSummary | "new" | null>(null);
  const hasSources = (sources.data?.length ?? 0) > 0;
  const periodName = formatMonthYear(month.year, month.month, i18n.language);

  return (
    <div className="space-y-section-gap">
      <div className="flex flex-wrap items-center justify-between gap-3">
        <SurfaceHeading>{t("nav.income")}</SurfaceHeading>
        <div className="flex gap-2">
          <button type="button" onClick={() => setSourceOpen("new")} className={SECONDARY_BUTTON}>
            <Plus aria-hidden className="size-4" />
            {t("income.addSource")}
          </button>
          {hasSources && (
            <button type="button" onClick={() => setEntryOpen("new")} className={PRIMARY_BUTTON}>
              <Plus aria-hidden className="size-4" />
              {t("income.addEntry")}
            </button>
          )}
        </div>
      </div>

      <Card title={t("income.moneyInLabel")}>
        <QueryState query={total}>
          {(data) => (
            <div>
              <p className="text-stat">
                <Money cents={data.total_cents} />
              </p>
              <p className="text-caption text-ink-dim">{t("income.moneyInCaption")}</p>
            </div>
          )}
        </QueryState>
      </Card>

      <Card title={t("income.entries")}>
        <QueryState
          query={entries}
          isEmpty={(data) => data.length === 0}
          empty={<EmptyState title={t("income.noEntriesThisMonth")} body={t("income.noEntriesHint")} />}
        >
          {(data) => <EntryList entries={data} caption={t("income.entriesTableCaption", { period: periodName })} onOpen={setEntryOpen} />}
        </QueryState>
      </Card>

      <Card title={t("income.sources")}>
        <QueryState
          query={sources}
          isEmpty={(data) => data.length === 0}
          empty={
            <EmptyState
              title={t("income.noSourcesTitle")}
              body={t("income.noSourcesDescription")}
              action={
                <button type="button" onClick={() => setSourceOpen("new")} className={PRIMARY_BUTTON}>
                  {t("income.addASource")}
                </button>
              }
            />
          }
        >
          {(data) => <SourceList sources={data} year={month.year} onOpen={setSourceOpen} />}
        </QueryState>
      </Card>

      <IncomeEntryPanel
        entry={entryOpen}
        sources={sources.data ?? []}
        defaultDate={defaultDateInMonth(month.year, month.month)}
        onClose={() => setEntryOpen(null)}
      />
      <IncomeSourcePanel source={sourceOpen} onClose={() => setSourceOpen(null)} />
    </div>
  );
}

function EntryList({ entries, caption, onOpen }: { entries: IncomeEntry[]; caption: string; onOpen: (entry: IncomeEntry) => void }) {
  const { t, i18n } = useTranslation();
  const accounts = useQuery(accountQueries.accounts());
  const accountName = (id: number) => accounts.data?.find((account) => account.id === id)?.name ?? "—";
  const sum = entries.reduce((total, entry) => total + entry.amount_cents, 0);
  return (
    <table className={TABLE}>
      <caption className="sr-only">{caption}</caption>
      <thead>
        <tr className={HEAD_ROW}>
          <th scope="col" className={CELL}>{t("common.date")}</th>
          <th scope="col" className={CELL}>{t("common.source")}</th>
          <th scope="col" className={CELL}>{t("expenses.account")}</th>
          <th scope="col" className={`${CELL} text-right`}>{t("common.amount")}</th>
        </tr>
      </thead>
      <tbody>
        {entries.map((entry) => {
          const date = formatIsoDate(entry.date, i18n.language, "monthDay");
          return (
            <tr key={entry.id} onClick={() => onOpen(entry)} className={BODY_ROW}>
              <td className={CELL}>
                <button type="button" aria-label={t("income.openEntry", { source: entry.source_name, date })} onClick={(event) => { event.stopPropagation(); onOpen(entry); }} className="rounded hover:underline">
                  {date}
                </button>
              </td>
              <td className={CELL}>{entry.source_name}</td>
              <td className={CELL}>
                {entry.account_id !== null ? (
                  accountName(entry.account_id)
                ) : (
                  <span className="inline-flex items-center gap-1" title={t("income.notLinkedWhy")}>
                    —<StatusBadge tone="neutral">{t("expenses.notLinked")}</StatusBadge>
                    <span className="sr-only">{t("income.notLinkedWhy")}</span>
                  </span>
                )}
              </td>
              <td className={`${CELL} text-right tabular-nums`}>
                <Money cents={entry.amount_cents} />
              </td>
            </tr>
          );
        })}
      </tbody>
      <tfoot>
        <tr className="border-t border-line text-label">
          <td colSpan={3} className={CELL}>{t("income.entryCount", { count: entries.length })}</td>
          <td className={`${CELL} text-right tabular-nums`}>
            <Money cents={sum} />
          </td>
        </tr>
      </tfoot>
    </table>
  );
}

function SourceList({ sources, year, onOpen }: { sources: IncomeSourceSummary[]; year: number; onOpen: (source: IncomeSourceSummary) => void }) {
  const { t, i18n } = useTranslation();
  const totals = useQuery(incomeQueries.sourceYearTotals(year));
  const yearTotal = (id: number) => totals.data?.find((each) => each.source_id === id)?.total_cents ?? 0;
  const lastMonth = (text: string | null) => {
    const match = text ? /^(\d{4})-(\d{2})$/.exec(text) : null;
    return match ? formatMonthYear(Number(match[1]), Number(match[2]), i18n.language) : t("income.nothingRecordedYet");
  };
  return (
    <div className="space-y-3">
      {totals.isError && (
        <div role="alert" className="flex flex-wrap items-center gap-2 rounded-md bg-caution-bg px-3 py-2 text-caption text-caution-ink">
          <strong>{t("income.yearTotalsUnavailable")}</strong>
          <span>{t("income.yearTotalsUnavailableDescription", { year })}</span>
          <button type="button" onClick={() => void totals.refetch()} className="underline">
            {t("income.retryYearTotals")}
          </button>
        </div>
      )}
      <table className={TABLE}>
        <caption className="sr-only">{t("income.sourcesTableCaption")}</caption>
        <thead>
          <tr className={HEAD_ROW}>
            <th scope="col" className={CELL}>{t("common.name")}</th>
            <th scope="col" className={CELL}>{t("common.type")}</th>
            <th scope="col" className={CELL}>{t("income.lastRecorded")}</th>
            <th scope="col" className={`${CELL} text-right`}>{t("income.yearTotal", { year })}</th>
          </tr>
        </thead>
        <tbody>
          {sources.map((source) => (
            <tr key={source.id} onClick={() => onOpen(source)} className={BODY_ROW}>
              <td className={CELL}>
                <button type="button" aria-label={t("income.openSource", { name: source.name })} onClick={(event) => { event.stopPropagation(); onOpen(source); }} className="rounded text-left hover:underline">
                  {source.name}
                </button>
              </td>
              <td className={CELL}>{t(labelKeyOf(INCOME_TYPES, source.income_type) ?? source.income_type)}</td>
              <td className={`${CELL} first-letter:uppercase`}>{lastMonth(source.last_month)}</td>
              <td className={`${CELL} text-right tabular-nums`}>{totals.isError ? "—" : <Money cents={yearTotal(source.id)} />}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}
