// The page's local storage: the keys it uses and access that never throws.
// WebKit can refuse storage (a full disk, a profile without storage); every
// read then gives nothing and every write is dropped, and the page carries on.

export const STORAGE_KEYS = {
  language: "lodra:language",
  theme: "theme",
  valuesHidden: "values-hidden",
  railCollapsed: "rail-collapsed",
  lastUsedAgentId: "lodra:last_used_agent_id",
  importDraft: "lodra:import-draft.v1",
  financeOnboardingDismissed: "finance.onboarding.dismissed",
  carOnboardingDismissed: "car.onboarding.dismissed",
} as const;

/** Keys that belong to the open profile: removed whenever the profile changes. */
export const PROFILE_BOUND_KEYS = [
  STORAGE_KEYS.importDraft,
  STORAGE_KEYS.financeOnboardingDismissed,
  STORAGE_KEYS.carOnboardingDismissed,
] as const;

export function readStored(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function writeStored(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // Ignored: the choice simply does not survive a restart.
  }
}

export function removeStored(key: string): void {
  try {
    window.localStorage.removeItem(key);
  } catch {
    // Ignored, as for writes.
  }
}
