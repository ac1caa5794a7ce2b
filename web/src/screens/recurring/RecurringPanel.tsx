// Adding or editing a recurring template in a slide-over panel. A new one
// switches between an expense (merchant, amount, category, day) and an income
// (source, account, amount, day); an income needs a source to exist first.
import { useQuery } from "@tanstack/react-query";
import { useState } from "react";
import { useForm, type UseFormReturn } from "react-hook-form";
import { useTranslation } from "react-i18next";
import { toast } from "sonner";
import { AccountSelect, accountIdOf } from "../../components/AccountSelect";
import { AmountField } from "../../components/AmountField";
import { CategorySelect } from "../../components/CategorySelect";
import { CONTROL_CLASS, FormField, PRIMARY_BUTTON } from "../../components/FormField";
import { SlideOverPanel } from "../../components/SlideOverPanel";
import { ChoiceGroup } from "../../components/ChoiceGroup";
import { incomeQueries, useCreateRecurringIncome, useUpdateRecurringIncome } from "../../queries/income";
import { useCreateRecurringExpense, useUpdateRecurringExpense } from "../../queries/recurring";
import type { RecurringExpenseTemplate, RecurringIncomeTemplate } from "../../records";
import { dayOfMonthProblem, required } from "../formRules";
import type { RecurringRow } from "./recurringRows";

const EMPTY_DRAFT: TemplateDraft = { merchant: "", budget_category_id: "", source_id: "", account_id: "", amount_cents: 0, day_of_month: "" };

export type PanelTarget = RecurringRow | "new" | null;

export function RecurringPanel({ target, onClose }: { target: PanelTarget; onClose: () => void }) {
  const { t } = useTranslation();
  const [kind, setKind] = useState<"expense" | "income">("expense");
  const editing = target !== null && target !== "new" ? target : null;
  const shownKind = editing?.kind ?? kind;
  const title = editing ? t(shownKind === "expense" ? "recurring.editTemplate" : "recurring.editIncome") : t("recurring.addTemplate");
  const description = editing
    ? t(shownKind === "expense" ? "recurring.editTemplateDescription" : "recurring.editIncomeDescription")
    : t(shownKind === "expense" ? "recurring.addTemplateDescription" : "recurring.addIncomeDescription");
  return (
    <SlideOverPanel open={target !== null} onOpenChange={(open) => !open && onClose()} title={title} description={description}>
      {!editing && (
        <div className="mb-4">
          <ChoiceGroup
            label={t("recurring.typeColumn")}
            value={kind}
            options={(["expense", "income"] as const).map((each) => ({
              value: each,
              label: t(each === "expense" ? "recurring.typeExpense" : "recurring.typeIncome"),
            }))}
            onChange={setKind}
          />
        </div>
      )}
      {target !== null &&
        (shownKind === "expense" ? (
          <ExpenseTemplateForm key={editing?.key ?? "new-expense"} editing={editing?.kind === "expense" ? editing.template : null} onClose={onClose} />
        ) : (
          <IncomeTemplateForm key={editing?.key ?? "new-income"} editing={editing?.kind === "income" ? editing.template : null} onClose={onClose} />
        ))}
    </SlideOverPanel>
  );
}

/** What either template form holds; each uses its own fields of it. */
interface TemplateDraft {
  merchant: string;
  budget_category_id: string;
  source_id: string;
  account_id: string;
  amount_cents: number | null;
  day_of_month: string;
}

function DayField({ form }: { form: UseFormReturn<TemplateDraft> }) {
  const { t } = useTranslation();
  return (
    <FormField label={t("recurring.dayOfMonth")} hint={t("recurring.dayHint")} error={form.formState.errors.day_of_month?.message}>
      {(control) => (
        <input
          {...control}
          inputMode="numeric"
          className={CONTROL_CLASS}
          {...form.register("day_of_month", {
            validate: (value) => {
              const problem = dayOfMonthProblem(value);
              return problem === null || t(problem === "required" ? "recurring.dayRequired" : "recurring.dayRange");
            },
          })}
        />
      )}
    </FormField>
  );
}

function ExpenseTemplateForm({ editing, onClose }: { editing: RecurringExpenseTemplate | null; onClose: () => void }) {
  const { t } = useTranslation();
  const form = useForm<TemplateDraft>({
    defaultValues: {
      ...EMPTY_DRAFT,
      merchant: editing?.merchant ?? "",
      amount_cents: editing?.amount_cents ?? 0,
      budget_category_id: editing ? String(editing.budget_category_id) : "",
      day_of_month: editing ? String(editing.day_of_month) : "",
    },
  });
  const { errors } = form.formState;
  const saved = () => {
    toast.success(t("recurring.templateSaved"));
    onClose();
  };
  const failed = () => toast.error(t("recurring.templateSaveFailed"));
  const create = useCreateRecurringExpense({ onSuccess: saved, onError: failed });
  const update = useUpdateRecurringExpense({ onSuccess: saved, onError: failed });
  const submit = form.handleSubmit((draft) => {
    const input = {
      merchant: draft.merchant.trim(),
      amount_cents: draft.amount_cents ?? 0,
      budget_category_id: Number(draft.budget_category_id),
      day_of_month: Number(draft.day_of_month.trim()),
    };
    if (editing) update.mutate({ id: editing.id, ...input, is_active: editing.is_active });
    else create.mutate(input);
  });
  return (
    <form noValidate onSubmit={submit} className="space-y-4">
      <FormField label={t("expenses.merchant")} error={errors.merchant?.message}>
        {(control) => <input {...control} autoFocus className={CONTROL_CLASS} {...form.register("merchant", required(t("expenses.merchantRequired")))} />}
      </FormField>
      <AmountField control={form.control} name="amount_cents" label={t("common.amount")} requiredMessage={t("validation.amountPositive")} />
      <FormField label={t("common.category")} error={errors.budget_category_id?.message}>
        {(control) => (
          <CategorySelect {...control} {...form.register("budget_category_id", { validate: (value) => value !== "" || t("validation.categoryRequired") })} />
        )}
      </FormField>
      <DayField form={form} />
      <button type="submit" disabled={create.isPending || update.isPending} className={PRIMARY_BUTTON}>
        {t("recurring.saveTemplate")}
      </button>
    </form>
  );
}

function IncomeTemplateForm({ editing, onClose }: { editing: RecurringIncomeTemplate | null; onClose: () => void }) {
  const { t } = useTranslation();
  const sources = useQuery(incomeQueries.sources());
  const form = useForm<TemplateDraft>({
    defaultValues: {
      ...EMPTY_DRAFT,
      source_id: editing ? String(editing.source_id) : "",
      account_id: editing?.account_id != null ? String(editing.account_id) : "",
      amount_cents: editing?.amount_cents ?? 0,
      day_of_month: editing ? String(editing.day_of_month) : "",
    },
  });
  const { errors } = form.formState;
  const saved = () => {
    toast.success(t("recurring.incomeSaved"));
    onClose();
  };
  const failed = () => toast.error(t("recurring.incomeSaveFailed"));
  const create = useCreateRecurringIncome({ onSuccess: saved, onError: failed });
  const update = useUpdateRecurringIncome({ onSuccess: saved, onError: failed });
  if (sources.data?.length === 0) return <p className="text-body text-ink-dim">{t("recurring.incomeNeedsSource")}</p>;
  const submit = form.handleSubmit((draft) => {
    const input = {
      source_id: Number(draft.source_id),
      amount_cents: draft.amount_cents ?? 0,
      day_of_month: Number(draft.day_of_month.trim()),
      account_id: accountIdOf(draft.account_id),
    };
    if (editing) update.mutate({ id: editing.id, ...input, is_active: editing.is_active });
    else create.mutate(input);
  });
  return (
    <form noValidate onSubmit={submit} className="space-y-4">
      <FormField label={t("common.source")} error={errors.source_id?.message}>
        {(control) => (
          <select {...control} autoFocus className={CONTROL_CLASS} {...form.register("source_id", { validate: (value) => value !== "" || t("income.sourceRequired") })}>
            <option value="">{t("income.selectSource")}</option>
            {sources.data?.map((source) => (
              <option key={source.id} value={source.id}>
                {source.name}
              </option>
            ))}
          </select>
        )}
      </FormField>
      <FormField label={t("income.accountOptional")} hint={t("recurring.incomeAccountHelp")}>
        {(control) => <AccountSelect {...control} {...form.register("account_id")} />}
      </FormField>
      <AmountField control={form.control} name="amount_cents" label={t("common.amount")} requiredMessage={t("validation.amountPositive")} />
      <DayField form={form} />
      <button type="submit" disabled={create.isPending || update.isPending} className={PRIMARY_BUTTON}>
        {t("recurring.saveTemplate")}
      </button>
    </form>
  );
}
