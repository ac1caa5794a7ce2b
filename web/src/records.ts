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

// --- Budget, accounts, assets, income and recurring templates -------------

export interface Account {
  id: number;
  name: string;
  institution: string;
  account_type: string;
  currency: string;
  balance_cents: number;
  created_at: string;
  updated_at: string;
}

export interface PassiveAsset {
  id: number;
  name: string;
  asset_type: string;
  value_cents: number;
  created_at: string;
  updated_at: string;
}

export interface BudgetGroup {
  id: number;
  name: string;
  sort_order: number;
  created_at: string;
  is_deleted: boolean;
}

export interface BudgetCategory {
  id: number;
  group_id: number;
  name: string;
  target_cents: number;
  sort_order: number;
  created_at: string;
}

export interface BudgetCategoryStatus {
  id: number;
  group_id: number;
  name: string;
  target_cents: number;
  spent_cents: number;
  is_deleted: boolean;
}

export interface BudgetSummary {
  total_target_cents: number;
  total_spent_cents: number;
  /** Negative when the month is overspent. */
  remaining_cents: number;
  month: string;
  average_monthly_income_cents: number;
  income_month_count: number;
}

export interface IncomeSource {
  id: number;
  name: string;
  income_type: string;
  created_at: string;
  updated_at: string;
}

export interface IncomeSourceSummary extends IncomeSource {
  last_amount_cents: number | null;
  /** "YYYY-MM" of the latest entry, null when nothing was recorded. */
  last_month: string | null;
}

export interface IncomeEntry {
  id: number;
  source_id: number;
  source_name: string;
  income_type: string;
  amount_cents: number;
  date: string;
  month: string;
  account_id: number | null;
  created_at: string;
  updated_at: string;
}

export interface IncomeTotal {
  total_cents: number;
  month: string;
}

export interface IncomeSourceYearTotal {
  source_id: number;
  year: number;
  total_cents: number;
}

export interface RecurringExpenseTemplate {
  id: number;
  merchant: string;
  amount_cents: number;
  budget_category_id: number;
  day_of_month: number;
  is_active: boolean;
  created_at: string;
  updated_at: string;
}

export interface RecurringIncomeTemplate {
  id: number;
  source_id: number;
  source_name: string;
  income_type: string;
  amount_cents: number;
  day_of_month: number;
  account_id: number | null;
  is_active: boolean;
  created_at: string;
  updated_at: string;
}

export interface SystemTemplateSummary {
  id: string;
  name: string;
  description: string | null;
}

export interface TemplateCategory {
  name: string;
  target_cents: number | null;
}

export interface TemplateGroup {
  name: string;
  categories: TemplateCategory[];
}

export interface SystemTemplateDetail extends SystemTemplateSummary {
  groups: TemplateGroup[];
}

export interface TemplateTargetOverride {
  group_name: string;
  category_name: string;
  target_cents: number;
}

export interface TemplateApplyResult {
  groups_created: number;
  categories_created: number;
  skipped_groups: string[];
}

// --- The AI service settings of the open profile ----------------------------

export interface AiConfig {
  /** null until credentials were first saved. */
  provider: string | null;
  configured: boolean;
  /** The saved AWS region, or "us-east-1". */
  region: string;
}

/** Where a backup or a saved template was written. */
export interface SavedFile {
  path: string;
}

export interface AiConnectionTest {
  status: "ok";
  provider: string;
}

// --- The signed-in account's profile document and the country list --------

export interface UserProfile {
  schema_version: number;
  cognito_sub: string;
  first_name: string | null;
  last_name: string | null;
  birth_date: string | null;
  income_bracket: string | null;
  income_bracket_currency: string | null;
  country_code: string | null;
  subdivision_code: string | null;
  created_at: string;
  updated_at: string;
}

export interface CountrySummary {
  code: string;
  name_en: string;
  name_fr: string | null;
}

export type Subdivision = CountrySummary;

// --- Expenses and Today's figures --------------------------------------------

/** Where an expense came from: typed in, a recurring template, or a statement import. */
export type ExpenseSource = "manual" | "recurring" | "import" | string;

export interface Expense {
  id: number;
  merchant: string;
  amount_cents: number;
  budget_category_id: number;
  account_id: number | null;
  /** "YYYY-MM-DD". */
  date: string;
  source: ExpenseSource;
  created_at: string;
}

export interface TopBudgetCategory {
  id: number;
  name: string;
  group_name: string;
  target_cents: number;
  spent_cents: number;
  percentage: number;
}

export interface CategorySpend {
  category_id: number;
  category_name: string;
  spent_cents: number;
}

export interface CurrentNetWorth {
  total_cents: number;
  cash_cents: number;
  investments_cents: number;
  assets_cents: number;
  liabilities_cents: number;
}

export interface NetWorthPoint {
  total_cents: number;
  /** "YYYY-MM-DD". */
  snapshot_date: string;
}

/** One snapshot of the net-worth history. */
export interface NetWorthSnapshot {
  id: number;
  total_cents: number;
  /** "YYYY-MM-DD". */
  snapshot_date: string;
  /** A JSON object of cents by key ("cash_cents", "tfsa_cents", ...), sent as text. */
  breakdown_json: string;
  created_at: string;
}

export interface NetWorthChange {
  direction: "up" | "down" | "flat";
  absolute_change_cents: number;
  /** Against the first total of the period; null when it cannot be computed. */
  percentage_change: number | null;
}

export interface EarmarkSegment {
  project_id: number;
  project_name: string;
  earmarked_cents: number;
}

export interface AccountEarmarkBreakdown {
  account_id: number;
  balance_cents: number;
  earmarked_cents: number;
  unallocated_cents: number;
  /** Largest earmark first. */
  segments: EarmarkSegment[];
}

export interface SavingsProjectsSummary {
  active_project_count: number;
  total_saved_cents: number;
  total_target_cents: number;
}

/** An active savings project, as `get_projects` lists it in priority order. */
export interface Project {
  id: number;
  name: string;
  target_cents: number;
  /** "YYYY-MM-DD", or null without a date. */
  target_date: string | null;
  priority: number | null;
  icon: string | null;
  color: string | null;
  archived_at: string | null;
  created_at: string;
  updated_at: string;
}

export interface ProjectContribution {
  id: number;
  project_id: number;
  account_id: number;
  amount_cents: number;
  /** "manual" or "suggested". */
  source: string;
  date: string;
  created_at: string;
}

export interface ProjectSavedTotal {
  project_id: number;
  saved_cents: number;
}

export type PaceStatus = "good" | "caution" | "over" | "neutral";

export interface ProjectPace {
  project_id: number;
  /** Both amounts or neither. */
  required_monthly_cents: number | null;
  actual_monthly_cents: number | null;
  status: PaceStatus;
}

export interface AllocationSuggestion {
  project_id: number;
  project_name: string;
  suggested_cents: number;
  remaining_cents: number;
  target_cents: number;
  saved_cents: number;
  target_date: string | null;
  months_to_target: number | null;
  priority_rank: number;
  weight: number;
}

/** How the current month was settled; the confirm members only for "confirm". */
export interface AllocationSettlement {
  settled_by: "confirm" | "skip";
  settled_month: string;
  settled_date?: string;
  confirmed_total_cents?: number;
  confirmed_project_count?: number;
}

export interface SuggestedAllocation {
  suggestions: AllocationSuggestion[];
  available_surplus_cents: number;
  remaining_surplus_cents: number;
  /** "YYYY-MM". */
  current_month: string;
  /** "YYYY-MM-DD", the first day of next month. */
  next_suggestion_date: string;
  settlement: AllocationSettlement | null;
}

export interface ProjectAllocationInput {
  project_id: number;
  account_id: number;
  amount_cents: number;
  date: string;
}

export interface ProjectImageMeta {
  project_id: number;
  mime_type: string;
  original_filename: string;
  byte_size: number;
  uploaded_at: string;
}

/** A suggestion for a goal behind its pace; tone "positive", "caution" or "calm". */
export interface ProjectAdvice {
  headline: string;
  body: string;
  tone: string;
  project_name: string;
}

export interface ProjectThumbnail {
  project_id: number;
  mime_type: string;
  image_base64: string;
}

export interface EmergencyFundStatus {
  coverage_months: number;
  target_months: number;
  progress_ratio: number;
  status: string;
}

export interface SavingsStatus {
  savings_rate_percent?: number | null;
  avg_monthly_surplus_cents?: number | null;
}

export interface FinancialHealthSummary {
  data_sufficient: boolean;
  emergency_fund?: EmergencyFundStatus | null;
  savings?: SavingsStatus | null;
  waterfall: { current_step: string; action_line_key: string };
}

export interface FinancialHealthFigures {
  liquid_savings_cents: number;
  avg_monthly_expenses_cents: number;
  avg_monthly_income_cents: number;
  credit_card_debt_cents: number;
  expense_month_count: number;
  income_month_count: number;
}

export interface WaterfallReasoningParams {
  coverage_months?: number | null;
  target_months: number;
  credit_card_debt_cents: number;
  avg_monthly_surplus_cents: number;
  liquid_savings_cents: number;
  avg_monthly_expenses_cents: number;
}

export interface TopDiscretionaryCategory {
  category_id: number;
  category_name: string;
  group_name: string;
  avg_monthly_spend_cents: number;
}

export interface MonthlySurplus {
  /** "YYYY-MM" */
  month: string;
  income_cents: number;
  expense_cents: number;
  surplus_cents: number;
}

export interface FinancialHealthDetail {
  data_sufficient: boolean;
  emergency_fund?: EmergencyFundStatus | null;
  savings?: SavingsStatus | null;
  figures: FinancialHealthFigures;
  waterfall: {
    current_step: string;
    completed_steps: string[];
    reasoning_key: string;
    reasoning_params: WaterfallReasoningParams;
  };
  top_discretionary_categories: TopDiscretionaryCategory[];
  monthly_surplus_trend: MonthlySurplus[];
}

export interface TfsaAccumulatedLimit {
  total_cents: number;
  eligible_from_year: number;
  known_through_year: number;
}

export interface MonthTotal {
  month: string;
  total_cents: number;
}

export interface YearlySummary {
  year: number;
  is_current_year: boolean;
  total_spent_cents: number;
  total_income_cents: number;
  cash_flow_net_cents: number;
  /** Absent (or null) without a snapshot before the year. */
  net_worth_gain_cents?: number | null;
  net_worth_gain_available: boolean;
  top_categories: CategorySpend[];
  monthly_totals: MonthTotal[];
  all_categories: CategorySpend[];
  available_years: number[];
}

/** A statement file the core accepted for reading. */
export interface StatementFileCheck {
  file_name: string;
  file_path: string;
  file_size: number;
}

/** A pasted screenshot written to the profile's import folder. */
export interface SavedClipboardImage {
  file_path: string;
}

/** One reviewed statement row to store as an expense. */
export interface ConfirmTransaction {
  merchant: string;
  amount_cents: number;
  budget_category_id: number;
  date: string;
  original_suggested_category_id?: number | null;
}

export interface ImportConfirmResult {
  imported_count: number;
}

// --- Vehicles and maintenance -------------------------------------------

export interface Vehicle {
  id: number;
  nickname: string;
  make?: string | null;
  model?: string | null;
  year?: number | null;
  odometer_km: number;
  created_at: string;
  updated_at: string;
}

export type MaintenanceStatus = "ok" | "upcoming" | "due" | "overdue";

/** A task as rated on this read (statuses are never stored). */
export interface MaintenanceTaskStatus {
  id: number;
  vehicle_id: number;
  task_type_key: string;
  /** Present for a task the user named. */
  custom_task_name?: string;
  interval_km: number;
  interval_months: number;
  last_service_date: string | null;
  last_service_odometer_km: number | null;
  status: MaintenanceStatus;
  km_remaining?: number | null;
  days_remaining?: number | null;
  next_due_date?: string | null;
  next_due_odometer_km?: number | null;
  default_interval_km: number;
  default_interval_months: number;
}

export interface VehicleWithTasks {
  vehicle: Vehicle;
  tasks: MaintenanceTaskStatus[];
}

export interface MaintenanceTaskBaseline {
  task_type_key: string;
  interval_km: number;
  interval_months: number;
}

export interface VehicleCatalogStatus {
  available: boolean;
  cachedAt?: string | null;
  stale: boolean;
}

export interface VehicleMake {
  name: string;
}

export interface VehicleModel {
  name: string;
}

export interface ServiceHistoryEntry {
  id: number;
  vehicle_id: number;
  task_id: number | null;
  /** Present for a log of a scheduled task. */
  task_type_key?: string;
  /** Present for a custom service. */
  custom_service_name?: string;
  service_date: string;
  odometer_km: number;
  notes: string | null;
  created_at: string;
}

export interface AddMaintenanceTaskInput {
  vehicle_id: number;
  task_type_key?: string | null;
  custom_task_name?: string | null;
  interval_km?: number | null;
  interval_months?: number | null;
}

export interface LogMaintenanceServiceInput {
  task_id: number;
  service_date: string;
  odometer_km: number;
  notes?: string | null;
}

export interface LogCustomServiceInput {
  vehicle_id: number;
  custom_service_name: string;
  service_date: string;
  odometer_km: number;
  notes?: string | null;
}

export interface UpdateServiceLogInput {
  log_id: number;
  service_date: string;
  odometer_km: number;
  notes?: string | null;
  custom_service_name?: string | null;
}

export interface AccountTypeTotal {
  account_type: string;
  total_cents: number;
}

export interface AssetTypeTotal {
  asset_type: string;
  total_cents: number;
}

export interface RetirementInput {
  account_balances: AccountTypeTotal[];
  avg_monthly_income_cents: number;
  avg_monthly_expense_cents: number;
  income_month_count: number;
  expense_month_count: number;
}

export interface ProjectionInput extends RetirementInput {
  asset_values: AssetTypeTotal[];
}

export interface CategoryMonthSpend {
  month: string;
  category_id: number;
  category_name: string;
  spent_cents: number;
}

export interface CategoryCompareRow {
  category_id: number;
  category_name: string;
  avg_cents: number;
  /** Absent when the category is not live. */
  target_cents?: number | null;
  /** Absent unless the live target is above 0. */
  delta_pct?: number | null;
  status: "no_target" | "on_track" | "under" | "over";
}

export interface SpendingTrends {
  by_category: CategoryMonthSpend[];
  totals: MonthTotal[];
  category_compare: CategoryCompareRow[];
}

export interface TrendsInsight {
  headline: string;
  body: string;
  tone: "calm" | "caution" | "positive";
  window_label: string;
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
  Account: Account;
  PassiveAsset: PassiveAsset;
  BudgetGroup: BudgetGroup;
  BudgetCategory: BudgetCategory;
  BudgetCategoryStatus: BudgetCategoryStatus;
  BudgetSummary: BudgetSummary;
  IncomeSource: IncomeSource;
  IncomeSourceSummary: IncomeSourceSummary;
  IncomeEntry: IncomeEntry;
  IncomeTotal: IncomeTotal;
  IncomeSourceYearTotal: IncomeSourceYearTotal;
  RecurringExpenseTemplate: RecurringExpenseTemplate;
  RecurringIncomeTemplate: RecurringIncomeTemplate;
  SystemTemplateSummary: SystemTemplateSummary;
  SystemTemplateDetail: SystemTemplateDetail;
  TemplateTargetOverride: TemplateTargetOverride;
  TemplateApplyResult: TemplateApplyResult;
  AiConfig: AiConfig;
  AiConnectionTest: AiConnectionTest;
  BackupFileResult: SavedFile;
  TemplateExportResult: SavedFile;
  UserProfile: UserProfile;
  CountrySummary: CountrySummary;
  Subdivision: Subdivision;
  Expense: Expense;
  TopBudgetCategory: TopBudgetCategory;
  CategorySpend: CategorySpend;
  CurrentNetWorth: CurrentNetWorth;
  NetWorthPoint: NetWorthPoint;
  NetWorthSnapshot: NetWorthSnapshot;
  NetWorthChange: NetWorthChange;
  AccountEarmarkBreakdown: AccountEarmarkBreakdown;
  SavingsProjectsSummary: SavingsProjectsSummary;
  Project: Project;
  ProjectContribution: ProjectContribution;
  ProjectSavedTotal: ProjectSavedTotal;
  ProjectPace: ProjectPace;
  AllocationSuggestion: AllocationSuggestion;
  SuggestedAllocation: SuggestedAllocation;
  ProjectAllocationInput: ProjectAllocationInput;
  ProjectImageMeta: ProjectImageMeta;
  ProjectThumbnail: ProjectThumbnail;
  ProjectAdvice: ProjectAdvice;
  FinancialHealthSummary: FinancialHealthSummary;
  FinancialHealthDetail: FinancialHealthDetail;
  TfsaAccumulatedLimit: TfsaAccumulatedLimit;
  YearlySummary: YearlySummary;
  StatementFileCheck: StatementFileCheck;
  SavedClipboardImage: SavedClipboardImage;
  ConfirmTransaction: ConfirmTransaction;
  ImportConfirmResult: ImportConfirmResult;
  Vehicle: Vehicle;
  VehicleWithTasks: VehicleWithTasks;
  MaintenanceTaskStatus: MaintenanceTaskStatus;
  MaintenanceTaskBaseline: MaintenanceTaskBaseline;
  VehicleCatalogStatus: VehicleCatalogStatus;
  VehicleMake: VehicleMake;
  VehicleModel: VehicleModel;
  ServiceHistoryEntry: ServiceHistoryEntry;
  AddMaintenanceTaskInput: AddMaintenanceTaskInput;
  LogMaintenanceServiceInput: LogMaintenanceServiceInput;
  LogCustomServiceInput: LogCustomServiceInput;
  UpdateServiceLogInput: UpdateServiceLogInput;
  RetirementInput: RetirementInput;
  ProjectionInput: ProjectionInput;
  CategoryCompareRow: CategoryCompareRow;
  SpendingTrends: SpendingTrends;
  TrendsInsight: TrendsInsight;
}

/** The TypeScript type of a manifest record name. */
export type Rec<Name extends string> = Name extends keyof KnownRecords ? KnownRecords[Name] : unknown;
