// What the data tools say once they finish: the toast of an applied template
// (added, added with groups skipped, or nothing added) and the banner text of
// a failure.
import type { TFunction } from "i18next";
import type { CommandError } from "../../errors";
import type { TemplateApplyResult } from "../../records";
import { templateCounts } from "../templateCounts";

/** The three texts of one way of applying a template. */
export interface TemplateTexts {
  added: string;
  addedSkipped: string;
  allSkipped: string;
}

/** The mutation scope of every data action: one runs at a time. */
export const DATA_SCOPE = "settings-data";

export const STARTER_TEXTS: TemplateTexts = {
  added: "settings.templateApplied",
  addedSkipped: "settings.templateAppliedSkipped",
  allSkipped: "settings.templateApplyAllSkipped",
};

export const OPENED_TEXTS: TemplateTexts = {
  added: "settings.templateImported",
  addedSkipped: "settings.templateImportedSkipped",
  allSkipped: "settings.templateImportAllSkipped",
};

export function templateResultText(result: TemplateApplyResult, texts: TemplateTexts, t: TFunction): string {
  const values = templateCounts(result, t);
  if (result.skipped_groups.length === 0) return t(texts.added, values);
  if (result.groups_created === 0 && result.categories_created === 0) return t(texts.allSkipped, values);
  return t(texts.addedSkipped, values);
}

/** What the core says of a file that is not a backup. */
const INVALID_BACKUP = "Invalid backup file";

/** The banner's text: the error's own message, else the action's failure text. */
export function failureText(error: CommandError, fallbackKey: string, t: TFunction): string {
  if (error.message === INVALID_BACKUP) return t("sidebar.invalidBackup");
  return error.message || t(fallbackKey);
}
