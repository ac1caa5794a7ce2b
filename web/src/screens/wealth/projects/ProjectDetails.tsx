// An expanded project: what is set aside and still needed, the pace line
// (and the weekly line when the date is close), and the contribution history
// with logging and deleting. One project may hold thousands of
// contributions, so the history is a virtualised table.
import { useQuery } from "@tanstack/react-query";
import { Trash2 } from "lucide-react";
import { useMemo, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { toast } from "sonner";
import { QueryState } from "../../../components/Card";
import { ConfirmDialog } from "../../../components/ConfirmDialog";
import { DataTable, type Column } from "../../../components/DataTable";
import { SECONDARY_BUTTON } from "../../../components/FormField";
import { InfoTip } from "../../../components/InfoTip";
import { Money, useMoney } from "../../../components/Money";
import { formatIsoDate, todayIso } from "../../../dates";
import { accountQueries } from "../../../queries/accounts";
import { projectQueries, useDeleteContribution } from "../../../queries/projects";
import type { ProjectContribution } from "../../../records";
import { ContributionPanel } from "./ContributionPanel";
import type { ProjectRowData } from "./ProjectList";
import { daysUntil, percentThere, showsWeeklyLine, stillNeededCents, weeklyCents } from "./projectRules";

export function ProjectDetails({ row, advice }: { row: ProjectRowData; advice?: ReactNode }) {
  const { t } = useTranslation();
  const { project, savedCents } = row;
  return (
    <div className="flex flex-col gap-4">
      <dl className="flex flex-wrap gap-x-8 gap-y-2">
        <Figure label={t("projects.savedLabel")} cents={savedCents} />
        <Figure label={t("projects.remainingLabel")} cents={stillNeededCents(project.target_cents, savedCents)} />
        <div className="self-end text-caption text-ink-dim">{t("projects.percentComplete", { percent: percentThere(project.target_cents, savedCents) })}</div>
      </dl>
      <PaceLines row={row} />
      {advice}
      <ContributionHistory projectId={project.id} projectName={project.name} />
    </div>
  );
}

function Figure({ label, cents }: { label: string; cents: number }) {
  return (
    <div>
      <dt className="text-caption text-ink-dim">{label}</dt>
      <dd>
        <Money cents={cents} className="text-h3 text-ink" />
      </dd>
    </div>
  );
}

function PaceLines({ row }: { row: ProjectRowData }) {
  const { t, i18n } = useTranslation();
  const money = useMoney();
  const { project, pace } = row;
  if (project.target_date === null || !pace || pace.required_monthly_cents === null) return null;
  const days = daysUntil(project.target_date, todayIso());
  return (
    <div className="space-y-1 text-body text-ink">
      <p className="flex items-center gap-1">
        {t("projects.paceLine", {
          amount: money.text(pace.required_monthly_cents),
          target: money.text(project.target_cents),
          date: formatIsoDate(project.target_date, i18n.language),
        })}
        <InfoTip label={t("projects.paceMathInfoAria")}>{t("projects.paceMathInfo")}</InfoTip>
      </p>
      {showsWeeklyLine(days) && <p className="text-caption text-ink-dim">{t("projects.paceWeeklyLine", { amount: money.text(weeklyCents(pace.required_monthly_cents)) })}</p>}
    </div>
  );
}

function ContributionHistory({ projectId, projectName }: { projectId: number; projectName: string }) {
  const { t } = useTranslation();
  const contributions = useQuery(projectQueries.contributions(projectId));
  const [logging, setLogging] = useState(false);
  const [deleting, setDeleting] = useState<ProjectContribution | null>(null);
  const remove = useDeleteContribution({
    onSuccess: () => {
      toast.success(t("toast.deleteSuccess"));
      setDeleting(null);
    },
    onError: () => toast.error(t("toast.deleteFailed")),
  });
  const columns = useContributionColumns(setDeleting, remove.isPending);
  return (
    <section aria-label={t("projects.contributionHistory")} className="flex flex-col gap-2">
      <div className="flex items-center justify-between gap-2">
        <h3 className="text-label text-ink">{t("projects.contributionHistory")}</h3>
        <button type="button" className={SECONDARY_BUTTON} onClick={() => setLogging(true)}>
          {t("projects.addContribution")}
        </button>
      </div>
      <QueryState
        query={contributions}
        isEmpty={(rows) => rows.length === 0}
        empty={<p className="text-caption text-ink-dim">{t("projects.contributionHistoryEmpty")}</p>}
      >
        {(rows) => <DataTable caption={t("projects.contributionHistory")} rows={rows} rowKey={(row) => row.id} columns={columns} maxHeight={320} />}
      </QueryState>
      <ContributionPanel open={logging} projectId={projectId} projectName={projectName} onClose={() => setLogging(false)} />
      <ConfirmDialog
        open={deleting !== null}
        onOpenChange={(open) => !open && setDeleting(null)}
        title={t("projects.deleteContributionTitle")}
        description={t("projects.deleteContributionDescription")}
        confirmLabel={t("common.delete")}
        busy={remove.isPending}
        onConfirm={() => deleting && remove.mutate({ id: deleting.id })}
      />
    </section>
  );
}

function useContributionColumns(onDelete: (row: ProjectContribution) => void, busy: boolean): Column<ProjectContribution>[] {
  const { t, i18n } = useTranslation();
  const money = useMoney();
  const accounts = useQuery(accountQueries.accounts());
  return useMemo(() => {
    const names = new Map(accounts.data?.map((account) => [account.id, account.name]));
    return [
      { id: "date", header: t("projects.contributionColDate"), cell: (row) => formatIsoDate(row.date, i18n.language), width: "9rem" },
      { id: "account", header: t("projects.contributionColAccount"), cell: (row) => names.get(row.account_id) ?? "" },
      { id: "amount", header: t("projects.contributionColAmount"), cell: (row) => <Money cents={row.amount_cents} />, align: "end", width: "8rem" },
      {
        id: "delete",
        header: <span className="sr-only">{t("projects.deleteContribution")}</span>,
        width: "3rem",
        cell: (row) => (
          <button
            type="button"
            disabled={busy}
            aria-label={`${t("projects.deleteContribution")} ${money.text(row.amount_cents)}`}
            onClick={() => onDelete(row)}
            className="rounded p-1 text-ink-dim hover:bg-hover disabled:opacity-40"
          >
            <Trash2 aria-hidden className="size-4" />
          </button>
        ),
      },
    ];
  }, [accounts.data, t, i18n.language, money, busy, onDelete]);
}
