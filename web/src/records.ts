// The records the page reads from command replies, by the names the core's
// manifest gives them. A record that no screen reads yet stays `unknown`
// until the screen that needs it describes the fields it uses.

/** The arguments of a command that takes none: the bridge sends `{}`. */
export type NoArgs = Record<string, never>;

export type DatasetKind = "local" | "cloud-linked";

export interface Dataset {
  id: string;
  label: string;
  kind: DatasetKind;
  cognito_sub?: string | null;
  linked_from?: string | null;
  is_default: boolean;
  created_at: string;
}

export interface ActiveProfile {
  dataset_id: string;
  kind: DatasetKind;
  label: string;
  is_signed_in: boolean;
}

export interface PickerGateStatus {
  needs_picker: boolean;
}

export interface OnboardingStatus {
  needs_onboarding: boolean;
  setup_incomplete: boolean;
}

export type SessionStatus = "LoggedIn" | "SessionExpired" | "LoggedOut";

export interface AuthSessionStatus {
  status: SessionStatus | string;
  email?: string | null;
  name?: string | null;
}

export type LoginIntent = { kind: "Login" } | { kind: "Migrate"; source_dataset_id: string };
export type AuthorizeEntry = "SignIn" | "SignUp";

export interface UserAvatar {
  mime_type: string;
  image_base64: string;
}

export interface DatasetSwitched {
  dataset_id: string;
  kind: DatasetKind;
}

interface KnownRecords {
  Dataset: Dataset;
  ActiveProfile: ActiveProfile;
  PickerGateStatus: PickerGateStatus;
  OnboardingStatus: OnboardingStatus;
  AuthSessionStatus: AuthSessionStatus;
  LoginIntent: LoginIntent;
  AuthorizeEntry: AuthorizeEntry;
  UserAvatar: UserAvatar;
}

/** The TypeScript type of a manifest record name. */
export type Rec<Name extends string> = Name extends keyof KnownRecords ? KnownRecords[Name] : unknown;
