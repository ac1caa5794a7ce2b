// Set-up's first step: the first built-in template with an editable monthly
// target per category, applied with only the changed targets; or, by hand,
// groups and categories made one at a time.
import { useQuery } from "@tanstack/react-query";
import { useNavigate } from "@tanstack/react-router";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { toast } from "sonner";
import { AmountInput } from "../../components/AmountInput";
import { CARD, PRIMARY_BUTTON, SECONDARY_BUTTON } from "../../components/FormField";
import { Money } from "../../components/Money";
import { budgetQueries, useApplySystemTemplate } from "../../queries/budget";
import type { BudgetGroup, SystemTemplateDetail } from "../../records";
import { AddCategoryForm } from "../budget/AddCategoryForm";
import { AddGroupForm } from "../budget/AddGroupForm";
import { appliedMessage, changedTargets, targetKey, templateTargets } from "./starterTemplate";

export function StarterBudget() {
  const { t } = useTranslation();
  const templates = useQuery(budgetQueries.systemTemplates());
  const first = templates.data?.[0];
  const detail = useQuery({ ...budgetQueries.systemTemplate(first?.id ?? ""), enabled: first !== undefined });
  const groups = useQuery(budgetQueries.groups());
  const [byHand, setByHand] = useState(false);

  const loading = templates.isPending || (first !== undefined && detail.isPending);
  const unavailable = !loading && (templates.isError || detail.isError || first === undefined);
  const hasGroups = (groups.data?.length ?? 0) > 0;

  return (
    <div className="space-y-section-gap">
      {loading && <p className="text-body text-ink-dim">{t("onboarding.starterTemplateLoading")}</p>}
      {unavailable && <p className="text-body text-ink-dim">{t("onboarding.starterTemplateUnavailable")}</p>}
      {!loading && !unavailable && detail.data && !byHand && <TemplateCard key={detail.data.id} detail={detail.data} />}
      {(unavailable || byHand || hasGroups) && <ManualBudget groups={groups.data ?? []} />}
      {!unavailable && !hasGroups && !byHand && (
        <div className="space-y-1">
          <button type="button" onClick={() => setByHand(true)} className={SECONDARY_BUTTON}>
            {t("onboarding.starterTemplateScratchAction")}
          </button>
          <p className="text-caption text-ink-dim">{t("onboarding.starterTemplateScratchHint")}</p>
        </div>
      )}
    </div>
  );
}

function TemplateCard({ detail }: { detail: SystemTemplateDetail }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const [targets, setTargets] = useState(() => templateTargets(detail));
  const [refused, setRefused] = useState<ReadonlySet<string>>(new Set());
  const apply = useApplySystemTemplate({
    onSuccess: (result) => {
      const { key, values } = appliedMessage(result, t);
      toast.success(t(key, values));
      void navigate({ to: "/" });
    },
    onError: (error) => toast.error(error.message || t("onboarding.starterTemplateApplyFailed")),
  });

  const setTarget = (key: string, cents: number | null) => {
    const next = new Set(refused);
    if (cents === null) next.add(key);
    else next.delete(key);
    setRefused(next);
    if (cents !== null) setTargets((previous) => ({ ...previous, [key]: cents }));
  };

  return (
    <section aria-labelledby="starter-template-title" className={`${CARD} space-y-4`}>
      <div className="space-y-1">
        <h3 id="starter-template-title" className="text-h2">
          {t("onboarding.starterTemplateTitle")}
        </h3>
        <p className="text-body text-ink-dim">{t("onboarding.starterTemplateDescription")}</p>
        <p className="text-caption text-ink-dim">{t("onboarding.starterTemplateEditableNote")}</p>
      </div>
      <div className="grid gap-4 md:grid-cols-2">
        {detail.groups.map((group, groupIndex) => (
          <fieldset key={group.name} className="space-y-2">
            <legend className="text-h3">{group.name}</legend>
            {group.categories.map((category, categoryIndex) => {
              const key = targetKey(groupIndex, categoryIndex);
              return (
                <div key={category.name} className="grid grid-cols-[minmax(0,1fr)_9rem] items-center gap-2">
                  <span className="text-body">{category.name}</span>
                  <AmountInput
                    aria-label={t("onboarding.starterTemplateTargetLabel", { category: category.name })}
                    value={targets[key] ?? 0}
                    onValueChange={(cents) => setTarget(key, cents)}
                  />
                </div>
              );
            })}
          </fieldset>
        ))}
      </div>
      <button
        type="button"
        disabled={apply.isPending || refused.size > 0}
        onClick={() => apply.mutate({ template_id: detail.id, overrides: changedTargets(detail, targets) })}
        className={PRIMARY_BUTTON}
      >
        {apply.isPending ? t("onboarding.starterTemplateConfirming") : t("onboarding.starterTemplateConfirmAction")}
      </button>
    </section>
  );
}

function ManualBudget({ groups }: { groups: BudgetGroup[] }) {
  const { t } = useTranslation();
  return (
    <section className="space-y-4">
      {groups.map((group) => (
        <ManualGroup key={group.id} group={group} />
      ))}
      <div className={CARD}>
        <h3 className="mb-3 text-h3">{t("budget.addGroup")}</h3>
        <AddGroupForm />
      </div>
    </section>
  );
}

function ManualGroup({ group }: { group: BudgetGroup }) {
  const { t } = useTranslation();
  const categories = useQuery(budgetQueries.categories(group.id));
  const [adding, setAdding] = useState(false);
  return (
    <div className={`${CARD} space-y-3`}>
      <h3 className="text-h3">{group.name}</h3>
      {categories.data?.length === 0 && <p className="text-caption text-ink-dim">{t("onboarding.groupEmpty")}</p>}
      <ul className="space-y-1">
        {categories.data?.map((category) => (
          <li key={category.id} className="flex justify-between text-body">
            <span>{category.name}</span>
            <Money cents={category.target_cents} />
          </li>
        ))}
      </ul>
      {adding ? (
        <AddCategoryForm groupId={group.id} onDone={() => setAdding(false)} />
      ) : (
        <button type="button" onClick={() => setAdding(true)} className={SECONDARY_BUTTON}>
          {t("budget.addCategory")}
        </button>
      )}
    </div>
  );
}
