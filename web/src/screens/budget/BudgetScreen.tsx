// The month's budget ("/spending/budget"): the summary strip, then one card
// per group of the month with its categories' status.
import { useQuery } from "@tanstack/react-query";
import { Plus } from "lucide-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { Card, CardError, QueryState } from "../../components/Card";
import { EmptyState } from "../../components/EmptyState";
import { PRIMARY_BUTTON } from "../../components/FormField";
import { SlideOverPanel } from "../../components/SlideOverPanel";
import { SurfaceHeading } from "../../components/SurfaceHeading";
import { budgetQueries } from "../../queries/budget";
import type { BudgetCategoryStatus, BudgetGroup } from "../../records";
import type { YearMonth } from "../../search";
import { ExpenseFormPanel } from "../spending/ExpenseFormPanel";
import { AddGroupForm } from "./AddGroupForm";
import { GroupCard } from "./GroupCard";
import { SummaryStrip } from "./SummaryStrip";
import { useSelectedMonth } from "../selectedMonth";

export function BudgetScreen() {
  const { t } = useTranslation();
  const month = useSelectedMonth();
  const groups = useQuery(budgetQueries.groupsForMonth(month));
  const status = useQuery(budgetQueries.status(month));
  const [addingGroup, setAddingGroup] = useState(false);
  const [addingExpense, setAddingExpense] = useState(false);

  const addGroupButton = (
    <button type="button" onClick={() => setAddingGroup(true)} className={PRIMARY_BUTTON}>
      <Plus aria-hidden className="size-4" />
      {t("budget.addGroup")}
    </button>
  );

  return (
    <div className="space-y-section-gap">
      <div className="flex flex-wrap items-center justify-between gap-3">
        <SurfaceHeading>{t("budget.budget")}</SurfaceHeading>
        {addGroupButton}
      </div>
      <SummaryStrip month={month} onAddExpense={() => setAddingExpense(true)} />
      <QueryState
        query={groups}
        lines={4}
        isEmpty={(data) => data.length === 0}
        empty={
          <Card>
            <EmptyState title={t("budget.noGroupsTitle")} body={t("budget.noGroupsDescription")} action={addGroupButton} />
          </Card>
        }
      >
        {(data) => <GroupList month={month} groups={data} status={status.data} statusFailed={status.isError} onRetry={() => void status.refetch()} />}
      </QueryState>
      <SlideOverPanel open={addingGroup} onOpenChange={setAddingGroup} title={t("budget.addBudgetGroup")} description={t("budget.addBudgetGroupDescription")}>
        <AddGroupForm autoFocus onAdded={() => setAddingGroup(false)} />
      </SlideOverPanel>
      <ExpenseFormPanel open={addingExpense} onClose={() => setAddingExpense(false)} period={month} />
    </div>
  );
}

function GroupList({ month, groups, status, statusFailed, onRetry }: { month: YearMonth; groups: BudgetGroup[]; status?: BudgetCategoryStatus[]; statusFailed: boolean; onRetry: () => void }) {
  if (statusFailed)
    return (
      <Card>
        <CardError onRetry={onRetry} />
      </Card>
    );
  return (
    <div className="space-y-grid-gap">
      {groups.map((group) => (
        <GroupCard key={group.id} month={month} group={group} categories={(status ?? []).filter((category) => category.group_id === group.id)} />
      ))}
    </div>
  );
}
