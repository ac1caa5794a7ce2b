// What applying a budget template added, as the two counts its messages name:
// "1 group" and "3 categories" each take their own singular, so a message never
// reads "1 groups".
import type { TFunction } from "i18next";
import type { TemplateApplyResult } from "../records";

// A type, not an interface: translation values need its implicit index signature.
export type TemplateCounts = {
  groups: string;
  categories: string;
  skipped: string;
};

export function templateCounts(result: TemplateApplyResult, t: TFunction): TemplateCounts {
  return {
    groups: t("settings.groupCount", { count: result.groups_created }),
    categories: t("settings.categoryCount", { count: result.categories_created }),
    skipped: result.skipped_groups.join(", "),
  };
}
