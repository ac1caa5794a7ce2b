// The expense panel: "Add Expense" (optionally preset to a category) and
// "Edit expense". Merchant, amount above 0, a category chosen from the live
// categories grouped by budget group, an optional account and the date. A
// refusal of the core that names a field shows under that field; any other
// failure is a toast. Either way the panel stays open with what was typed.
// An expense filed under an archived category opens with no category chosen
// and a line naming the archived one: it saves only under a live category.
import { useForm, type Path } from "react-hook-form";
import { useTranslation } from "react-i18next";
import { toast } from "sonner";
import { AccountSelect, accountIdOf } from "../../components/AccountSelect";
import { AmountField } from "../../components/AmountField";
import { CategorySelect } from "../../components/CategorySelect";
import { CONTROL_CLASS, FormField, PRIMARY_BUTTON, SECONDARY_BUTTON } from "../../components/FormField";
import { SlideOverPanel } from "../../components/SlideOverPanel";
import { DateField } from "../../components/DateField";
import { defaultDateInMonth } from "../../dates";
import type { CommandError } from "../../errors";
import { useCreateExpense, useUpdateExpense } from "../../queries/expenses";
import type { Expense } from "../../records";
import type { YearMonth } from "../../search";
import { monthOfDate, useCategoryLabels, type CategoryLabel } from "./categoryLabels";

interface ExpenseDraft {
  merchant: string;
  amount_cents: number | null;
  budget_category_id: string;
  account_id: string;
  date: string;
}

export interface ExpenseFormPanelProps {
  open: boolean;
  onClose: () => void;
  /** The month shown: a new expense is dated today in the current month, else on its first day. */
  period: YearMonth;
  /** The expense to edit; absent to add one. */
  expense?: Expense;
  presetCategoryId?: number;
}

function draftOf(expense: Expense | undefined, period: YearMonth, presetCategoryId: number | undefined, savable: boolean): ExpenseDraft {
  if (expense) {
    return {
      merchant: expense.merchant,
      amount_cents: expense.amount_cents,
      budget_category_id: savable ? String(expense.budget_category_id) : "",
      account_id: expense.account_id === null ? "" : String(expense.account_id),
      date: expense.date,
    };
  }
  return {
    merchant: "",
    amount_cents: 0,
    budget_category_id: presetCategoryId === undefined ? "" : String(presetCategoryId),
    account_id: "",
    date: defaultDateInMonth(period.year, period.month),
  };
}

const FIELDS: ReadonlyArray<Path<ExpenseDraft>> = ["merchant", "amount_cents", "budget_category_id", "account_id", "date"];

/** The form field a refusal of the core names, if it is one of this form's. */
export function refusedField(error: CommandError): Path<ExpenseDraft> | null {
  const field = error.field === "category_id" ? "budget_category_id" : error.field;
  return FIELDS.find((name) => name === field) ?? null;
}

export function ExpenseFormPanel({ open, onClose, period, expense, presetCategoryId }: ExpenseFormPanelProps) {
  const { t } = useTranslation();
  const categories = useCategoryLabels(expense ? monthOfDate(expense.date) : period);
  const savable = expense === undefined || categories.isSavable(expense.budget_category_id);
  const archived = expense && !savable ? categories.labelOf(expense.budget_category_id) : undefined;
  // An edit waits for the categories, so the form starts with the right choice.
  const ready = expense === undefined || categories.settled;
  return (
    <SlideOverPanel
      open={open}
      onOpenChange={(next) => !next && onClose()}
      title={expense ? t("expenses.editExpense") : t("budget.addExpense")}
      description={expense ? t("expenses.editExpenseDescription") : t("expenses.addExpenseDescription")}
    >
      {open && ready && (
        <ExpenseForm
          key={expense?.id ?? "new"}
          onClose={onClose}
          initial={draftOf(expense, period, presetCategoryId, savable)}
          expense={expense}
          archived={archived}
        />
      )}
    </SlideOverPanel>
  );
}

interface ExpenseFormProps {
  initial: ExpenseDraft;
  expense?: Expense;
  /** The archived category the expense is filed under, when it is. */
  archived?: CategoryLabel;
  onClose: () => void;
}

function ExpenseForm({ initial, expense, archived, onClose }: ExpenseFormProps) {
  const { t } = useTranslation();
  const form = useForm<ExpenseDraft>({ defaultValues: initial });
  const { errors } = form.formState;

  const onError = (error: CommandError, failedText: string) => {
    const field = refusedField(error);
    if (field) form.setError(field, { type: "core", message: error.message });
    else toast.error(failedText);
  };
  const create = useCreateExpense({
    onSuccess: (saved) => {
      toast.success(t("expenses.expenseSaved", { merchant: saved.merchant }));
      onClose();
    },
    onError: (error) => onError(error, t("expenses.expenseSaveFailed")),
  });
  const update = useUpdateExpense({
    onSuccess: () => {
      toast.success(t("expenses.expenseUpdated"));
      onClose();
    },
    onError: (error) => onError(error, t("expenses.expenseUpdateFailed")),
  });
  const running = create.isPending || update.isPending;

  const submit = form.handleSubmit((draft) => {
    const fields = {
      merchant: draft.merchant.trim(),
      amount_cents: draft.amount_cents ?? 0,
      budget_category_id: Number(draft.budget_category_id),
      date: draft.date,
      account_id: accountIdOf(draft.account_id),
    };
    if (expense) update.mutate({ id: expense.id, ...fields });
    else create.mutate(fields);
  });

  return (
    <form noValidate onSubmit={submit} className="flex flex-col gap-4">
      <FormField label={t("expenses.merchant")} error={errors.merchant?.message}>
        {(control) => (
          <input
            {...control}
            autoFocus
            placeholder={t("expenses.merchantPlaceholder")}
            className={CONTROL_CLASS}
            {...form.register("merchant", { validate: (value) => value.trim() !== "" || t("expenses.merchantRequired") })}
          />
        )}
      </FormField>
      <AmountField control={form.control} name="amount_cents" label={t("common.amount")} requiredMessage={t("expenses.amountRequired")} />
      <FormField
        label={t("common.category")}
        hint={archived ? t("expenses.archivedCategoryHint", { name: archived.name }) : undefined}
        error={errors.budget_category_id?.message}
      >
        {(control) => (
          <CategorySelect {...control} {...form.register("budget_category_id", { validate: (value) => value !== "" || t("expenses.categoryRequired") })} />
        )}
      </FormField>
      <FormField label={t("expenses.accountOptional")} hint={t("expenses.accountLinkHelp")} error={errors.account_id?.message}>
        {(control) => (
          <AccountSelect {...control} {...form.register("account_id")} />
        )}
      </FormField>
      <DateField control={form.control} name="date" label={t("common.date")} requiredMessage={t("expenses.dateRequired")} />
      <div className="flex justify-end gap-2 pt-2">
        <button type="button" onClick={onClose} className={SECONDARY_BUTTON}>
          {t("common.cancel")}
        </button>
        <button type="submit" disabled={running} className={PRIMARY_BUTTON}>
          {t("expenses.saveExpense")}
        </button>
      </div>
    </form>
  );
}
