// "Average Spend by Category": each category's average month in the window
// against its budget target, filtered to the bills or to what can change.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { Card } from "../../components/Card";
import { ChoiceTabs } from "../../components/ChoiceTabs";
import { DataTable, type Column } from "../../components/DataTable";
import type { Tone } from "../../components/Meter";
import { Money } from "../../components/Money";
import { StatusBadge } from "../../components/StatusBadge";
import type { CategoryCompareRow } from "../../records";
import { CATEGORY_COMPARE, inCostGroup, type CostGroup } from "./trendsFigures";

const STATUS: Record<CategoryCompareRow["status"], { key: string; tone: Tone }> = {
  under: { key: "spendingTrends.statusUnder", tone: "good" },
  on_track: { key: "spendingTrends.statusOnTrack", tone: "brand" },
  over: { key: "spendingTrends.statusOver", tone: "over" },
  no_target: { key: "spendingTrends.statusNoTarget", tone: "neutral" },
};

function DeltaText({ delta }: { delta: number | null | undefined }) {
  const { t } = useTranslation();
  if (delta === null || delta === undefined) return <>—</>;
  return <>{t("insights.deltaPercent", { sign: delta > 0 ? "+" : "", percent: delta })}</>;
}

export function CategoryAverages({ rows, months }: { rows: readonly CategoryCompareRow[]; months: number }) {
  const { t } = useTranslation();
  const [group, setGroup] = useState<CostGroup>("all");
  const shown = rows.filter((row) => inCostGroup(row, group));
  const columns: Column<CategoryCompareRow>[] = [
    {
      id: "category",
      header: t("spendingTrends.colCategory"),
      cell: (row) => row.category_name,
      width: "minmax(0,2fr)",
      sort: { compare: CATEGORY_COMPARE.category, first: "asc" },
    },
    {
      id: "average",
      header: t("spendingTrends.colAvg"),
      cell: (row) => <Money cents={row.avg_cents} />,
      align: "end",
      sort: { compare: CATEGORY_COMPARE.average, first: "desc" },
    },
    {
      id: "target",
      header: t("spendingTrends.colTarget"),
      cell: (row) => (row.target_cents === null || row.target_cents === undefined ? "—" : <Money cents={row.target_cents} />),
      align: "end",
      sort: { compare: CATEGORY_COMPARE.target, first: "desc" },
    },
    {
      id: "delta",
      header: t("spendingTrends.colDelta"),
      cell: (row) => <DeltaText delta={row.delta_pct} />,
      align: "end",
      sort: { compare: CATEGORY_COMPARE.delta, first: "desc" },
    },
    {
      id: "status",
      header: t("spendingTrends.colStatus"),
      cell: (row) => <StatusBadge tone={STATUS[row.status]?.tone ?? "neutral"}>{t(STATUS[row.status]?.key ?? row.status)}</StatusBadge>,
      sort: { compare: CATEGORY_COMPARE.status, first: "asc" },
    },
  ];
  const groups: { value: CostGroup; label: string }[] = [
    { value: "all", label: t("insights.costGroupAll") },
    { value: "bills", label: t("insights.costGroupBills") },
    { value: "changeable", label: t("insights.costGroupChangeable") },
  ];
  return (
    <Card title={t("spendingTrends.avgSpendByCategory")}>
      <p className="text-caption text-ink-dim">{t("insights.avgOverMonths", { months })}</p>
      <ChoiceTabs label={t("spendingTrends.avgSpendByCategory")} choices={groups} value={group} onChange={setGroup}>
        {group !== "all" && <p className="text-caption text-ink-dim">{t("insights.costGroupBasis")}</p>}
        {shown.length === 0 ? (
          <p className="py-4 text-body text-ink-dim">{t("insights.noCategoriesInGroup")}</p>
        ) : (
          <DataTable
            caption={t("spendingTrends.avgSpendByCategory")}
            rows={shown}
            rowKey={(row) => row.category_id}
            columns={columns}
            defaultSort={{ columnId: "average", direction: "desc" }}
          />
        )}
      </ChoiceTabs>
    </Card>
  );
}
