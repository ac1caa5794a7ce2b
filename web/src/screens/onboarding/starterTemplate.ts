// The starter budget's editable targets: which were changed, and the toast
// that tells what applying it did.
import type { TFunction } from "i18next";
import type { SystemTemplateDetail, TemplateApplyResult, TemplateTargetOverride } from "../../records";
import { templateCounts, type TemplateCounts } from "../templateCounts";

/** A category's place in the template: "<group index>/<category index>". */
export const targetKey = (groupIndex: number, categoryIndex: number) => `${groupIndex}/${categoryIndex}`;

/** The template's own targets, by place (an absent target counts as 0). */
export function templateTargets(detail: SystemTemplateDetail): Record<string, number> {
  const targets: Record<string, number> = {};
  detail.groups.forEach((group, groupIndex) =>
    group.categories.forEach((category, categoryIndex) => {
      targets[targetKey(groupIndex, categoryIndex)] = category.target_cents ?? 0;
    }),
  );
  return targets;
}

/** One override per category whose typed target differs from the template's. */
export function changedTargets(detail: SystemTemplateDetail, typed: Record<string, number>): TemplateTargetOverride[] {
  const overrides: TemplateTargetOverride[] = [];
  detail.groups.forEach((group, groupIndex) =>
    group.categories.forEach((category, categoryIndex) => {
      const cents = typed[targetKey(groupIndex, categoryIndex)];
      if (cents !== undefined && cents !== (category.target_cents ?? 0)) {
        overrides.push({ group_name: group.name, category_name: category.name, target_cents: cents });
      }
    }),
  );
  return overrides;
}

/** The result toast's key and values. */
export function appliedMessage(result: TemplateApplyResult, t: TFunction): { key: string; values: TemplateCounts } {
  const values = templateCounts(result, t);
  if (result.groups_created === 0) return { key: "onboarding.starterTemplateAllSkipped", values };
  if (result.skipped_groups.length > 0) return { key: "onboarding.starterTemplateAppliedSkipped", values };
  return { key: "onboarding.starterTemplateApplied", values };
}
