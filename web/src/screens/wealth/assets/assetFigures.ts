// The arithmetic of the assets screen: the sum, the allocation by type, and
// the table's groups by type with their subtotals.
import type { PassiveAsset } from "../../../records";
import { ASSET_TYPES } from "../../choices";
import { sharesOf, type Share } from "../accounts/accountFigures";

/** Chart colours by asset type, those of the matching net-worth keys. */
const TYPE_COLOURS: Record<string, string> = { real_estate: "#059669", vehicle: "#F97316", business: "#EC4899" };
const OTHER_COLOUR = "#64748B";

export const assetColour = (type: string) => TYPE_COLOURS[type] ?? OTHER_COLOUR;

export const assetsTotal = (assets: readonly PassiveAsset[]) => assets.reduce((sum, asset) => sum + asset.value_cents, 0);

export function assetAllocation(assets: readonly PassiveAsset[]): Share[] {
  const sums = new Map<string, number>();
  for (const asset of assets) sums.set(asset.asset_type, (sums.get(asset.asset_type) ?? 0) + asset.value_cents);
  return sharesOf(sums);
}

export interface AssetGroup {
  type: string;
  subtotalCents: number;
  assets: PassiveAsset[];
}

/** Groups in the fixed type order (unknown types last), each sorted by name. */
export function assetGroups(assets: readonly PassiveAsset[]): AssetGroup[] {
  const rank = (type: string) => {
    const index = ASSET_TYPES.findIndex(([stored]) => stored === type);
    return index === -1 ? ASSET_TYPES.length : index;
  };
  const groups = new Map<string, PassiveAsset[]>();
  for (const asset of assets) groups.set(asset.asset_type, [...(groups.get(asset.asset_type) ?? []), asset]);
  return [...groups]
    .sort(([a], [b]) => rank(a) - rank(b) || a.localeCompare(b))
    .map(([type, members]) => ({
      type,
      subtotalCents: assetsTotal(members),
      assets: members.sort((a, b) => a.name.localeCompare(b.name)),
    }));
}
