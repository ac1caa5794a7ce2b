// The profile form's rules that need no screen: what a save sends, which
// errors belong under a field, the birth-year window and the country order.
import type { CommandError } from "../../errors";
import type { CountrySummary, UserProfile } from "../../records";
import type { ProfileFields } from "../../queries/userProfile";

export const PROFILE_FIELDS = [
  "first_name",
  "last_name",
  "birth_date",
  "income_bracket",
  "income_bracket_currency",
  "country_code",
  "subdivision_code",
] as const;
export type ProfileField = (typeof PROFILE_FIELDS)[number];

export type ProfileFormValues = Record<ProfileField, string>;

export function formValuesOf(profile: UserProfile | null | undefined): ProfileFormValues {
  const values = {} as ProfileFormValues;
  for (const field of PROFILE_FIELDS) values[field] = profile?.[field] ?? "";
  return values;
}

/** Each field trimmed, and null when empty. */
export function savedFieldsOf(values: ProfileFormValues): ProfileFields {
  const fields = {} as ProfileFields;
  for (const field of PROFILE_FIELDS) {
    const trimmed = values[field].trim();
    fields[field] = trimmed === "" ? null : trimmed;
  }
  return fields;
}

/** The field a refusal is shown under, when it names one of the form's fields. */
export function fieldOfError(error: CommandError): ProfileField | null {
  return error.type === "validation" && (PROFILE_FIELDS as readonly string[]).includes(error.field ?? "")
    ? (error.field as ProfileField)
    : null;
}

/** Birth years offered: from 120 years ago to 18 years ago, newest first. */
export function birthYears(today = new Date()): number[] {
  const newest = today.getFullYear() - 18;
  return Array.from({ length: 103 }, (_, index) => newest - index);
}

/** A country's or region's name in the language, falling back to English. */
export function placeName(place: CountrySummary, language: string): string {
  return language.startsWith("fr") && place.name_fr ? place.name_fr : place.name_en;
}

/** The places sorted by their names in the language's collation. */
export function sortPlaces(places: readonly CountrySummary[], language: string): CountrySummary[] {
  const collator = new Intl.Collator(language);
  return [...places].sort((a, b) => collator.compare(placeName(a, language), placeName(b, language)));
}

export const PICTURE_ERRORS: Record<string, string> = {
  project_image_unsupported_type: "profile.avatar.unsupportedType",
  project_image_empty: "profile.avatar.empty",
  project_image_too_large: "profile.avatar.tooLarge",
  project_image_unreadable: "profile.avatar.unreadable",
  project_image_content_mismatch: "profile.avatar.contentMismatch",
  project_image_dimensions: "profile.avatar.dimensions",
  user_avatar_unprocessable: "profile.avatar.unprocessable",
};

/** The message key of a refused picture: its field's own text, or the general one. */
export function pictureErrorKey(error: CommandError): string {
  return (error.field && PICTURE_ERRORS[error.field]) || "profile.avatar.saveFailed";
}
