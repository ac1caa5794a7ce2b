// Logging money set aside for one goal: the account it sits in, the amount
// and the date (today by default). The account's balance does not change.
import { useForm } from "react-hook-form";
import { useTranslation } from "react-i18next";
import { toast } from "sonner";
import { AmountField } from "../../../components/AmountField";
import { CONTROL_CLASS, FormField, PRIMARY_BUTTON } from "../../../components/FormField";
import { SlideOverPanel } from "../../../components/SlideOverPanel";
import { DateField } from "../../../components/DateField";
import { todayIso } from "../../../dates";
import { useCreateContribution } from "../../../queries/projects";
import { HoldingAccountOptions } from "./accountChoices";

interface ContributionDraft {
  account_id: string;
  amount_cents: number | null;
  date: string;
}

interface ContributionPanelProps {
  open: boolean;
  projectId: number;
  projectName: string;
  onClose: () => void;
}

export function ContributionPanel({ open, projectId, projectName, onClose }: ContributionPanelProps) {
  const { t } = useTranslation();
  return (
    <SlideOverPanel open={open} onOpenChange={(next) => !next && onClose()} title={`${t("projects.addContribution")} · ${projectName}`} description={t("projects.addContributionDescription")}>
      {open && <ContributionForm projectId={projectId} onClose={onClose} />}
    </SlideOverPanel>
  );
}

function ContributionForm({ projectId, onClose }: { projectId: number; onClose: () => void }) {
  const { t } = useTranslation();
  const form = useForm<ContributionDraft>({ defaultValues: { account_id: "", amount_cents: 0, date: todayIso() } });
  const { errors } = form.formState;
  const create = useCreateContribution({
    onSuccess: () => {
      toast.success(t("toast.saveSuccess"));
      onClose();
    },
    onError: () => toast.error(t("toast.saveFailed")),
  });
  const submit = form.handleSubmit((draft) =>
    create.mutate({ project_id: projectId, account_id: Number(draft.account_id), amount_cents: draft.amount_cents ?? 0, date: draft.date }),
  );
  return (
    <form noValidate onSubmit={submit} className="space-y-4">
      <FormField label={t("projects.sourceAccount")} error={errors.account_id?.message}>
        {(control) => (
          <select {...control} autoFocus className={CONTROL_CLASS} {...form.register("account_id", { validate: (value) => value !== "" || t("projects.sourceAccountRequired") })}>
              <HoldingAccountOptions />
          </select>
        )}
      </FormField>
      <AmountField control={form.control} name="amount_cents" label={t("common.amount")} requiredMessage={t("validation.amountPositive")} />
      <DateField control={form.control} name="date" label={t("common.date")} requiredMessage={t("validation.dateRequired")} />
      <button type="submit" disabled={create.isPending} className={PRIMARY_BUTTON}>
        {t("projects.saveContribution")}
      </button>
    </form>
  );
}
