// Set-up's steps 2 to 4: what exists already, and a form that adds one more
// (an account, an asset, an income source). A failed creation says "Failed to
// save changes" and keeps what was typed.
import { useQuery } from "@tanstack/react-query";
import type { ReactNode } from "react";
import { useForm } from "react-hook-form";
import { useTranslation } from "react-i18next";
import { toast } from "sonner";
import { AmountField } from "../../components/AmountField";
import { CARD, CONTROL_CLASS, FormField, PRIMARY_BUTTON } from "../../components/FormField";
import { Money } from "../../components/Money";
import { accountQueries, useCreateAccount, useCreateAsset, type NewAccount } from "../../queries/accounts";
import { incomeQueries, useCreateIncomeSource, type NewIncomeSource } from "../../queries/income";
import { IncomeSourceFields } from "../income/IncomeSourceFields";
import { ACCOUNT_CURRENCIES, ACCOUNT_TYPES, ASSET_TYPES, INCOME_TYPES, labelKeyOf } from "../choices";
import { ChoiceOptions } from "../ChoiceOptions";
import { required } from "../formRules";

function ExistingList({ empty, items }: { empty: string; items: ReactNode[] | undefined }) {
  if (items === undefined) return null;
  if (items.length === 0) return <p className="text-caption text-ink-dim">{empty}</p>;
  return <ul className="divide-y divide-line rounded-md border border-line">{items}</ul>;
}

const failed = (t: (key: string) => string) => () => toast.error(t("toast.saveFailed"));

export function AccountsStep() {
  const { t } = useTranslation();
  const accounts = useQuery(accountQueries.accounts());
  const form = useForm<NewAccount>({ defaultValues: { name: "", institution: "", account_type: "chequing", currency: "CAD" } });
  const { errors } = form.formState;
  const create = useCreateAccount({
    onSuccess: (account) => {
      toast.success(account.name, { description: t("toast.saveSuccess") });
      form.reset();
    },
    onError: failed(t),
  });
  return (
    <div className="space-y-4">
      <ExistingList
        empty={t("onboarding.accountsEmpty")}
        items={accounts.data?.map((account) => (
          <li key={account.id} className="flex flex-wrap justify-between gap-2 px-3 py-2 text-body">
            <span>
              {account.name} · <span className="text-ink-dim">{account.institution}</span>
            </span>
            <span className="text-ink-dim">
              {t(labelKeyOf(ACCOUNT_TYPES, account.account_type) ?? account.account_type)} · {account.currency}
            </span>
          </li>
        ))}
      />
      <form
        noValidate
        onSubmit={form.handleSubmit((input) => create.mutate({ ...input, name: input.name.trim(), institution: input.institution.trim() }))}
        className={`${CARD} grid gap-3 sm:grid-cols-2`}
      >
        <FormField label={t("common.name")} error={errors.name?.message}>
          {(control) => <input {...control} placeholder={t("accounts.namePlaceholder")} className={CONTROL_CLASS} {...form.register("name", required(t("accounts.nameRequired")))} />}
        </FormField>
        <FormField label={t("accounts.institution")} error={errors.institution?.message}>
          {(control) => (
            <input {...control} placeholder={t("accounts.institutionPlaceholder")} className={CONTROL_CLASS} {...form.register("institution", required(t("accounts.institutionRequired")))} />
          )}
        </FormField>
        <FormField label={t("common.type")}>
          {(control) => (
            <select {...control} className={CONTROL_CLASS} {...form.register("account_type")}>
              <ChoiceOptions list={ACCOUNT_TYPES} />
            </select>
          )}
        </FormField>
        <FormField label={t("common.currency")}>
          {(control) => (
            <select {...control} className={CONTROL_CLASS} {...form.register("currency")}>
              <ChoiceOptions list={ACCOUNT_CURRENCIES} />
            </select>
          )}
        </FormField>
        <div>
          <button type="submit" disabled={create.isPending} className={PRIMARY_BUTTON}>
            {t("accounts.addAccount")}
          </button>
        </div>
      </form>
    </div>
  );
}

interface AssetDraft {
  name: string;
  asset_type: string;
  value_cents: number | null;
}

export function AssetsStep() {
  const { t } = useTranslation();
  const assets = useQuery(accountQueries.assets());
  const form = useForm<AssetDraft>({ defaultValues: { name: "", asset_type: "real_estate", value_cents: 0 } });
  const { errors } = form.formState;
  const create = useCreateAsset({
    onSuccess: (asset) => {
      toast.success(asset.name, { description: t("toast.saveSuccess") });
      form.reset();
    },
    onError: failed(t),
  });
  return (
    <div className="space-y-4">
      <ExistingList
        empty={t("onboarding.assetsEmpty")}
        items={assets.data?.map((asset) => (
          <li key={asset.id} className="flex justify-between gap-2 px-3 py-2 text-body">
            <span>{asset.name}</span>
            <Money cents={asset.value_cents} />
          </li>
        ))}
      />
      <form
        noValidate
        onSubmit={form.handleSubmit(({ name, asset_type, value_cents }) => create.mutate({ name: name.trim(), asset_type, value_cents: value_cents ?? 0 }))}
        className={`${CARD} grid gap-3 sm:grid-cols-3`}
      >
        <FormField label={t("common.name")} error={errors.name?.message}>
          {(control) => <input {...control} placeholder={t("assets.namePlaceholder")} className={CONTROL_CLASS} {...form.register("name", required(t("assets.nameRequired")))} />}
        </FormField>
        <FormField label={t("common.type")}>
          {(control) => (
            <select {...control} className={CONTROL_CLASS} {...form.register("asset_type")}>
              <ChoiceOptions list={ASSET_TYPES} />
            </select>
          )}
        </FormField>
        <AmountField control={form.control} name="value_cents" label={t("assets.estimatedValue")} requiredMessage={t("assets.valueRequired")} />
        <div>
          <button type="submit" disabled={create.isPending} className={PRIMARY_BUTTON}>
            {t("assets.addAsset")}
          </button>
        </div>
      </form>
    </div>
  );
}

export function IncomeStep() {
  const { t } = useTranslation();
  const sources = useQuery(incomeQueries.sources());
  const form = useForm<NewIncomeSource>({ defaultValues: { name: "", income_type: "employment" } });
  const create = useCreateIncomeSource({
    onSuccess: (source) => {
      toast.success(source.name, { description: t("toast.saveSuccess") });
      form.reset();
    },
    onError: failed(t),
  });
  return (
    <div className="space-y-4">
      <ExistingList
        empty={t("onboarding.incomeEmpty")}
        items={sources.data?.map((source) => (
          <li key={source.id} className="flex justify-between gap-2 px-3 py-2 text-body">
            <span>{source.name}</span>
            <span className="text-ink-dim">{t(labelKeyOf(INCOME_TYPES, source.income_type) ?? source.income_type)}</span>
          </li>
        ))}
      />
      <IncomeSourceFields form={form} onSubmit={(input) => create.mutate(input)} busy={create.isPending} submitLabel={t("income.addSource")} />
    </div>
  );
}
