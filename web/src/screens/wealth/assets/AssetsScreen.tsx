// What you own: what the assets are worth together, how that splits by type,
// and the table grouped by type with subtotals, each value typed in place,
// with a menu to edit or delete.
import { useQuery } from "@tanstack/react-query";
import { Link } from "@tanstack/react-router";
import { Plus } from "lucide-react";
import { useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { toast } from "sonner";
import { Card, QueryState } from "../../../components/Card";
import { ConfirmDialog } from "../../../components/ConfirmDialog";
import { EmptyState } from "../../../components/EmptyState";
import { PRIMARY_BUTTON, SECONDARY_BUTTON } from "../../../components/FormField";
import { InlineAmountEdit } from "../../../components/InlineEdit";
import { Money, useMoney } from "../../../components/Money";
import { SurfaceHeading } from "../../../components/SurfaceHeading";
import { accountQueries, useDeleteAsset, useUpdateAssetValue } from "../../../queries/accounts";
import { dashboardQueries } from "../../../queries/dashboard";
import type { PassiveAsset } from "../../../records";
import { ASSET_TYPES, labelKeyOf } from "../../choices";
import { RowMenu } from "../accounts/RowMenu";
import { ShareBar } from "../accounts/ShareBar";
import { UpdatedAge } from "../accounts/UpdatedAge";
import { AssetFormPanel } from "./AssetFormPanel";
import { assetAllocation, assetColour, assetGroups, assetsTotal } from "./assetFigures";

const LINK = "text-label text-brand-ink underline-offset-2 hover:underline";

function Total({ assets }: { assets: readonly PassiveAsset[] }) {
  const { t } = useTranslation();
  const money = useMoney();
  const worth = useQuery(dashboardQueries.netWorth());
  const total = assetsTotal(assets);
  return (
    <Card>
      <div className="flex flex-col gap-1">
        <span className="text-caption text-ink-dim">{t("assets.totalLabel")}</span>
        <Money cents={total} className="text-stat text-ink" />
      </div>
      {total > 0 && worth.data && (
        <p className="flex flex-wrap items-center gap-2 text-caption text-ink-dim">
          {t("assets.contributesToNetWorth", { amount: money.text(total), total: money.text(worth.data.total_cents) })}
          <Link to="/wealth/net-worth" className={LINK}>
            {t("assets.viewDetails")}
          </Link>
        </p>
      )}
    </Card>
  );
}

function AssetRow({ asset, onEdit, onDelete }: { asset: PassiveAsset; onEdit: (a: PassiveAsset) => void; onDelete: (a: PassiveAsset) => void }) {
  const { t } = useTranslation();
  const setValue = useUpdateAssetValue({
    onSuccess: () => toast.success(t("toast.saveSuccess")),
    onError: () => toast.error(t("toast.saveFailed")),
  });
  return (
    <tr className="border-t border-line align-top">
      <th scope="row" className="py-3 pr-4 text-left text-body font-normal text-ink">
        {asset.name}
      </th>
      <td className="py-3 pr-4">
        <UpdatedAge updatedAt={asset.updated_at} textKey="assets.updatedAge" />
      </td>
      <td className="py-3 pr-2 text-right">
        <InlineAmountEdit
          cents={asset.value_cents}
          label={t("assets.editValueHint", { name: asset.name })}
          disabled={setValue.isPending}
          onSave={(value_cents) => setValue.mutate({ id: asset.id, value_cents })}
          display={<Money cents={asset.value_cents} className="text-body text-ink" />}
        />
      </td>
      <td className="w-10 py-2 text-right">
        <RowMenu
          label={t("assets.rowActions", { name: asset.name })}
          items={[
            { label: t("assets.editAsset_action"), onSelect: () => onEdit(asset) },
            { label: t("assets.deleteAsset_action"), onSelect: () => onDelete(asset), destructive: true },
          ]}
        />
      </td>
    </tr>
  );
}

function AssetsTable({ assets, onEdit, onDelete }: { assets: readonly PassiveAsset[]; onEdit: (a: PassiveAsset) => void; onDelete: (a: PassiveAsset) => void }) {
  const { t } = useTranslation();
  return (
    <Card>
      <table className="w-full border-collapse">
        <caption className="sr-only">{t("assets.colAsset")}</caption>
        <thead>
          <tr className="text-left text-caption text-ink-dim">
            <th scope="col" className="pb-2 font-normal">{t("assets.colAsset")}</th>
            <th scope="col" className="pb-2 font-normal">{t("assets.colUpdated")}</th>
            <th scope="col" className="pb-2 text-right font-normal">{t("assets.colValue")}</th>
            <th scope="col" className="pb-2 font-normal"><span className="sr-only">{t("assets.colActions")}</span></th>
          </tr>
        </thead>
        {assetGroups(assets).map((group) => (
          <tbody key={group.type}>
            <tr className="border-t border-line">
              <th scope="rowgroup" colSpan={2} className="pt-4 pb-1 text-left text-label text-ink-dim">
                {t(labelKeyOf(ASSET_TYPES, group.type) ?? group.type)}
              </th>
              <td className="pt-4 pb-1 pr-2 text-right text-label text-ink-dim">
                <Money cents={group.subtotalCents} />
              </td>
              <td />
            </tr>
            {group.assets.map((asset) => (
              <AssetRow key={asset.id} asset={asset} onEdit={onEdit} onDelete={onDelete} />
            ))}
          </tbody>
        ))}
      </table>
    </Card>
  );
}

export function AssetsScreen() {
  const { t } = useTranslation();
  const assets = useQuery(accountQueries.assets());
  const [adding, setAdding] = useState(false);
  const [editing, setEditing] = useState<PassiveAsset | null>(null);
  const [deleting, setDeleting] = useState<PassiveAsset | null>(null);
  const addButton = useRef<HTMLButtonElement>(null);
  const remove = useDeleteAsset({
    onSuccess: () => {
      toast.success(t("toast.deleteSuccess"));
      setDeleting(null);
    },
    onError: (error) => toast.error(error.type === "validation" ? error.message : t("toast.deleteFailed")),
  });
  const typeLabel = (type: string) => t(labelKeyOf(ASSET_TYPES, type) ?? type);

  return (
    <div className="flex flex-col gap-section-gap">
      <header className="flex flex-wrap items-end justify-between gap-3">
        <div className="space-y-1">
          <SurfaceHeading>{t("nav.assets")}</SurfaceHeading>
          <p className="text-body text-ink-dim">{t("assets.subtitle")}</p>
        </div>
        <div className="flex flex-wrap gap-2">
          <Link to="/wealth/net-worth" className={SECONDARY_BUTTON}>
            {t("assets.viewNetWorth")}
          </Link>
          <button ref={addButton} type="button" onClick={() => setAdding(true)} className={PRIMARY_BUTTON}>
            <Plus aria-hidden className="size-4" />
            {t("assets.addAsset")}
          </button>
        </div>
      </header>
      <QueryState
        query={assets}
        lines={4}
        isEmpty={(list) => list.length === 0}
        empty={
          <Card>
            <EmptyState title={t("assets.emptyTitle")} body={t("assets.emptyDescription")} />
          </Card>
        }
      >
        {(list) => (
          <>
            <Total assets={list} />
            {list.length >= 2 && (
              <Card title={t("assets.breakdown")}>
                <ShareBar shares={assetAllocation(list)} label={typeLabel} colour={assetColour} />
              </Card>
            )}
            <AssetsTable assets={list} onEdit={setEditing} onDelete={setDeleting} />
          </>
        )}
      </QueryState>
      <AssetFormPanel open={adding} onClose={() => setAdding(false)} />
      <AssetFormPanel open={editing !== null} onClose={() => setEditing(null)} asset={editing ?? undefined} />
      <ConfirmDialog
        open={deleting !== null}
        onOpenChange={(open) => !open && setDeleting(null)}
        title={t("assets.deleteAsset")}
        description={t("accounts.cannotBeUndone")}
        confirmLabel={t("assets.deleteAsset_action")}
        busy={remove.isPending}
        onConfirm={() => deleting && remove.mutate(deleting.id)}
        returnFocusTo={() => addButton.current}
      />
    </div>
  );
}
