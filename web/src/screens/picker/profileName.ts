// The rule for a profile's name: not empty once trimmed, and at most 80
// characters counted as Unicode code points (so 80 emoji fit).

export const PROFILE_NAME_MAX = 80;

export type ProfileNameProblem = "datasets.nameRequired" | "datasets.nameTooLong" | null;

export function profileNameProblem(name: string): ProfileNameProblem {
  const trimmed = name.trim();
  if (trimmed === "") return "datasets.nameRequired";
  if ([...trimmed].length > PROFILE_NAME_MAX) return "datasets.nameTooLong";
  return null;
}
