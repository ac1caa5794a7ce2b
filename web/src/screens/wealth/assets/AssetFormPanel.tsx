// "Add an asset" (name, type and what it is worth) and "Edit asset" (name and
// type: the value is typed in place in the table). A failed save keeps the
// panel open with what was typed.
import { useEffect } from "react";
import { useForm } from "react-hook-form";
import { useTranslation } from "react-i18next";
import { toast } from "sonner";
import { AmountField } from "../../../components/AmountField";
import { CONTROL_CLASS, FormField, PRIMARY_BUTTON, SECONDARY_BUTTON } from "../../../components/FormField";
import { SlideOverPanel } from "../../../components/SlideOverPanel";
import { useCreateAsset, useUpdateAsset } from "../../../queries/accounts";
import type { PassiveAsset } from "../../../records";
import { ASSET_TYPES } from "../../choices";

interface AssetDraft {
  name: string;
  asset_type: string;
  value_cents: number | null;
}

const BLANK: AssetDraft = { name: "", asset_type: "real_estate", value_cents: 0 };

interface AssetFormPanelProps {
  open: boolean;
  onClose: () => void;
  /** The asset to edit; absent to add one. */
  asset?: PassiveAsset;
}

export function AssetFormPanel({ open, onClose, asset }: AssetFormPanelProps) {
  const { t } = useTranslation();
  const form = useForm<AssetDraft>({ defaultValues: BLANK });
  const { errors } = form.formState;
  useEffect(() => {
    if (open) form.reset(asset ? { name: asset.name, asset_type: asset.asset_type, value_cents: asset.value_cents } : BLANK);
  }, [open, asset, form]);

  const handlers = {
    onSuccess: () => {
      toast.success(t("toast.saveSuccess"));
      onClose();
    },
    onError: () => toast.error(t("toast.saveFailed")),
  };
  const create = useCreateAsset(handlers);
  const update = useUpdateAsset(handlers);

  const submit = form.handleSubmit(({ name, asset_type, value_cents }) => {
    if (asset) update.mutate({ id: asset.id, name: name.trim(), asset_type });
    else create.mutate({ name: name.trim(), asset_type, value_cents: value_cents ?? 0 });
  });

  return (
    <SlideOverPanel
      open={open}
      onOpenChange={(next) => !next && onClose()}
      title={t(asset ? "assets.editAsset" : "assets.addAsset")}
      description={t(asset ? "assets.editAssetDescription" : "assets.addAssetDescription")}
    >
      <form noValidate onSubmit={submit} className="flex flex-col gap-4">
        <FormField label={t("common.name")} error={errors.name?.message}>
          {(control) => (
            <input
              {...control}
              placeholder={t("assets.namePlaceholder")}
              className={CONTROL_CLASS}
              {...form.register("name", { validate: (value) => value.trim() !== "" || t("assets.nameRequired") })}
            />
          )}
        </FormField>
        <FormField label={t("common.type")}>
          {(control) => (
            <select {...control} className={CONTROL_CLASS} {...form.register("asset_type")}>
              {ASSET_TYPES.map(([value, labelKey]) => (
                <option key={value} value={value}>
                  {t(labelKey)}
                </option>
              ))}
            </select>
          )}
        </FormField>
        {!asset && (
          <div className="space-y-1.5">
            <AmountField control={form.control} name="value_cents" label={t("assets.estimatedValue")} requiredMessage={t("assets.valueRequired")} />
            <p className="text-caption text-ink-dim">{t("assets.valueNote")}</p>
          </div>
        )}
        <div className="flex justify-end gap-2">
          <button type="button" onClick={onClose} className={SECONDARY_BUTTON}>
            {t("common.cancel")}
          </button>
          <button type="submit" disabled={create.isPending || update.isPending} className={PRIMARY_BUTTON}>
            {t("assets.saveAsset")}
          </button>
        </div>
      </form>
    </SlideOverPanel>
  );
}
