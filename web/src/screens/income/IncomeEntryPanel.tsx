// Adding or editing an income entry in a slide-over panel: source, amount
// above 0, date and an optional account. Editing also offers deletion.
import { useForm } from "react-hook-form";
import { useTranslation } from "react-i18next";
import { AccountSelect, accountIdOf } from "../../components/AccountSelect";
import { AmountField } from "../../components/AmountField";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { CONTROL_CLASS, FormField, PRIMARY_BUTTON, SECONDARY_BUTTON } from "../../components/FormField";
import { useMoney } from "../../components/Money";
import { SlideOverPanel } from "../../components/SlideOverPanel";
import { DateField } from "../../components/DateField";
import { useCreateIncomeEntry, useDeleteIncomeEntry, useUpdateIncomeEntry } from "../../queries/income";
import type { IncomeEntry, IncomeSourceSummary } from "../../records";
import { usePanelOutcomes } from "./panelOutcomes";

interface EntryDraft {
  source_id: string;
  amount_cents: number | null;
  date: string;
  account_id: string;
}

interface IncomeEntryPanelProps {
  /** The entry being edited, "new" for a new one, null when closed. */
  entry: IncomeEntry | "new" | null;
  sources: IncomeSourceSummary[];
  defaultDate: string;
  onClose: () => void;
}

export function IncomeEntryPanel({ entry, sources, defaultDate, onClose }: IncomeEntryPanelProps) {
  const { t } = useTranslation();
  const editing = entry !== null && entry !== "new" ? entry : null;
  return (
    <SlideOverPanel
      open={entry !== null}
      onOpenChange={(open) => !open && onClose()}
      title={editing ? t("income.editEntry") : t("income.addIncomeEntry")}
      description={editing ? t("income.editEntryDescription") : t("income.addIncomeEntryDescription")}
    >
      {entry !== null && <EntryForm key={editing?.id ?? "new"} editing={editing} sources={sources} defaultDate={defaultDate} onClose={onClose} />}
    </SlideOverPanel>
  );
}

function EntryForm({ editing, sources, defaultDate, onClose }: { editing: IncomeEntry | null; sources: IncomeSourceSummary[]; defaultDate: string; onClose: () => void }) {
  const { t } = useTranslation();
  const money = useMoney();
  const form = useForm<EntryDraft>({
    defaultValues: {
      source_id: editing ? String(editing.source_id) : sources.length === 1 ? String(sources[0].id) : "",
      amount_cents: editing?.amount_cents ?? 0,
      date: editing?.date ?? defaultDate,
      account_id: editing?.account_id != null ? String(editing.account_id) : "",
    },
  });
  const { errors } = form.formState;
  const outcomes = usePanelOutcomes(onClose);
  const { confirming, setConfirming } = outcomes;
  const create = useCreateIncomeEntry(outcomes.save);
  const update = useUpdateIncomeEntry(outcomes.save);
  const remove = useDeleteIncomeEntry(outcomes.remove);
  const busy = create.isPending || update.isPending || remove.isPending;

  const submit = form.handleSubmit((draft) => {
    const input = {
      source_id: Number(draft.source_id),
      amount_cents: draft.amount_cents ?? 0,
      date: draft.date,
      account_id: accountIdOf(draft.account_id),
    };
    if (editing) update.mutate({ id: editing.id, ...input });
    else create.mutate(input);
  });

  return (
    <form noValidate onSubmit={submit} className="space-y-4">
      <FormField label={t("common.source")} error={errors.source_id?.message}>
        {(control) => (
          <select {...control} className={CONTROL_CLASS} {...form.register("source_id", { validate: (value) => value !== "" || t("income.sourceRequired") })}>
            <option value="">{t("income.selectSource")}</option>
            {sources.map((source) => (
              <option key={source.id} value={source.id}>
                {source.name}
              </option>
            ))}
          </select>
        )}
      </FormField>
      <AmountField control={form.control} name="amount_cents" label={t("common.amount")} requiredMessage={t("validation.amountPositive")} />
      <DateField control={form.control} name="date" label={t("common.date")} requiredMessage={t("validation.dateRequired")} />
      <FormField label={t("income.accountOptional")} hint={t("income.accountLinkHelp")}>
        {(control) => <AccountSelect {...control} {...form.register("account_id")} />}
      </FormField>
      <div className="flex flex-wrap justify-between gap-2">
        {editing ? (
          <button type="button" disabled={busy} onClick={() => setConfirming(true)} className={`${SECONDARY_BUTTON} text-over-ink`}>
            {t("income.deleteEntryAction")}
          </button>
        ) : (
          <span />
        )}
        <button type="submit" disabled={busy} className={PRIMARY_BUTTON}>
          {t("income.saveEntry")}
        </button>
      </div>
      {editing && (
        <ConfirmDialog
          open={confirming}
          onOpenChange={setConfirming}
          title={t("income.deleteEntry")}
          description={t("income.deleteEntryExplain", { amount: money.text(editing.amount_cents), source: editing.source_name })}
          confirmLabel={t("income.deleteEntryAction")}
          busy={remove.isPending}
          onConfirm={() => remove.mutate(editing.id)}
        />
      )}
    </form>
  );
}
