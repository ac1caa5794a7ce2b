// The retirement outlook: for each monthly saving tier and each retirement
// horizon, what the invested accounts grow to against the nest egg that
// retirement needs. Pure arithmetic on cents as floating point; figures are
// rounded only where they are shown.
import type { RetirementInput } from "../records";

export const INVESTMENT_RETURN_YEARLY = 0.07;
export const INFLATION_YEARLY = 0.025;
export const SPENDING_REPLACEMENT = 0.8;
export const LAST_AGE = 90;
export const INVESTED_TYPES: ReadonlySet<string> = new Set(["tfsa", "rrsp", "fhsa", "non_registered", "crypto"]);

/** Government pension prefilled for Canada, cents a year, counted from GOVERNMENT_PENSION_AGE. */
export const CANADA_DEFAULT_PENSION_CENTS = 1_954_800;
export const GOVERNMENT_PENSION_AGE = 65;
export const DEFAULT_EMPLOYER_PENSION_START_AGE = 65;

export interface Bracket {
  /** Lower bound of yearly income, cents. */
  bound: number;
  rate: number;
}

export const TAX_BRACKETS: readonly Bracket[] = [
  { bound: 0, rate: 0 },
  { bound: 2_200_000, rate: 0.21 },
  { bound: 5_700_000, rate: 0.3 },
  { bound: 11_500_000, rate: 0.38 },
  { bound: 17_800_000, rate: 0.45 },
];

/** Tax on a yearly income: each bracket's rate on the part of the income inside it. */
export function tax(income: number, brackets: readonly Bracket[] = TAX_BRACKETS): number {
  let total = 0;
  brackets.forEach(({ bound, rate }, index) => {
    if (income <= bound) return;
    const next = brackets[index + 1]?.bound ?? Infinity;
    total += (Math.min(income, next) - bound) * rate;
  });
  return total;
}

/** The gross yearly income that leaves `net` after tax. */
export function grossForNet(net: number, brackets: readonly Bracket[] = TAX_BRACKETS): number {
  if (net <= 0) return 0;
  for (let index = brackets.length - 1; index >= 0; index--) {
    const { bound, rate } = brackets[index];
    const threshold = bound - tax(bound, brackets);
    if (threshold <= net) return bound + (net - threshold) / (1 - rate);
  }
  return net;
}

/** The brackets with their bounds moved by inflation over `years`. */
export function inflatedBrackets(years: number): Bracket[] {
  const factor = Math.pow(1 + INFLATION_YEARLY, years);
  return TAX_BRACKETS.map(({ bound, rate }) => ({ bound: bound * factor, rate }));
}

/** The tax rate, in percent, on the gross income that pays for retirement's spending. */
export function estimatedTaxPercent(yearlySpendingCents: number): number {
  const gross = grossForNet(SPENDING_REPLACEMENT * yearlySpendingCents);
  return gross === 0 ? 0 : (tax(gross) / gross) * 100;
}

/** Present value of 1 a year for `years` years at `rate`. */
export function annuityFactor(rate: number, years: number): number {
  if (years <= 0) return 0;
  if (rate === 0) return years;
  return (1 - Math.pow(1 + rate, -years)) / rate;
}

function findRealDiscountRate(): number {
  let low = 0.0001;
  let high = 0.2;
  for (let step = 0; step < 100; step++) {
    const middle = (low + high) / 2;
    // The factor falls as the rate rises.
    if (annuityFactor(middle, 30) > 25) low = middle;
    else high = middle;
  }
  return (low + high) / 2;
}

/** The real rate at which thirty years of drawdown cost twenty-five years of spending. */
export const REAL_DISCOUNT_RATE = findRealDiscountRate();

/** Years of spending a nest egg must hold when retiring at `age`. */
export function drawdownFactor(age: number): number {
  return annuityFactor(REAL_DISCOUNT_RATE, Math.max(1, LAST_AGE - age));
}

export type TaxModel = { kind: "manual"; percent: number } | { kind: "automatic" };

export interface RetirementSettings {
  /** Cents a year; null when never saved. */
  governmentPensionCents: number | null;
  employerPensionCents: number | null;
  employerPensionStartAge: number | null;
  taxRatePercent: number | null;
  ageOverride: number | null;
}

export interface Pensions {
  governmentCents: number;
  /** Whether `governmentCents` is the unsaved Canadian prefill. */
  governmentIsDefault: boolean;
  /** The government pension counts only from GOVERNMENT_PENSION_AGE. */
  governmentAgeGated: boolean;
  employerCents: number;
  employerStartAge: number;
  taxModel: TaxModel;
}

/** The settings with their defaults: Canada's prefilled pension and automatic tax. */
export function resolvePensions(settings: RetirementSettings, countryCode: string | null): Pensions {
  const canadian = countryCode === "CA";
  const governmentIsDefault = settings.governmentPensionCents === null && canadian;
  let taxModel: TaxModel = { kind: "manual", percent: 0 };
  if (settings.taxRatePercent !== null) taxModel = { kind: "manual", percent: settings.taxRatePercent };
  else if (canadian) taxModel = { kind: "automatic" };
  return {
    governmentCents: settings.governmentPensionCents ?? (canadian ? CANADA_DEFAULT_PENSION_CENTS : 0),
    governmentIsDefault,
    governmentAgeGated: canadian,
    employerCents: settings.employerPensionCents ?? 0,
    employerStartAge: settings.employerPensionStartAge ?? DEFAULT_EMPLOYER_PENSION_START_AGE,
    taxModel,
  };
}

const DAY_MS = 24 * 60 * 60 * 1000;

/** Whole years since a "YYYY-MM-DD" birth date, as 365.25-day years; null when unreadable. */
export function ageFromBirthDate(birthDate: string, now: Date): number | null {
  const born = Date.parse(`${birthDate}T00:00:00Z`);
  if (Number.isNaN(born)) return null;
  return Math.floor((now.getTime() - born) / (365.25 * DAY_MS));
}

/** The profile's age when it has a birth date, else the saved override, else none. */
export function currentAge(birthDate: string | null, override: number | null, now: Date): number | null {
  const fromProfile = birthDate ? ageFromBirthDate(birthDate, now) : null;
  return fromProfile ?? override;
}

function inflation(years: number): number {
  return Math.pow(1 + INFLATION_YEARLY, years);
}

/** What the pensions pay a year at `retirementAge`, before any tax. */
function pensionIncome(pensions: Pensions, retirementAge: number): number {
  let income = retirementAge >= pensions.employerStartAge ? pensions.employerCents : 0;
  if (!pensions.governmentAgeGated || retirementAge >= GOVERNMENT_PENSION_AGE) income += pensions.governmentCents;
  return income;
}

/** The nest egg needed to retire in `years` years, in that year's dollars. */
export function nestEggNeeded(yearlySpendingCents: number, age: number, years: number, pensions: Pensions): number {
  const retirementAge = age + years;
  let need = yearlySpendingCents * SPENDING_REPLACEMENT * inflation(years);
  let income = pensionIncome(pensions, retirementAge);
  if (pensions.taxModel.kind === "manual") {
    income = Math.round(income * (1 - pensions.taxModel.percent / 100));
  } else {
    need = grossForNet(need, inflatedBrackets(years));
  }
  return Math.max(0, need - income) * drawdownFactor(retirementAge);
}

export function monthlyReturn(): number {
  return Math.pow(1 + INVESTMENT_RETURN_YEARLY, 1 / 12) - 1;
}

/** The invested balance after `years` years of saving `monthlyCents` a month. */
export function projectedSavings(investedCents: number, monthlyCents: number, years: number): number {
  const rate = monthlyReturn();
  const months = 12 * years;
  const growth = Math.pow(1 + rate, months);
  const saved = rate === 0 ? monthlyCents * months : (monthlyCents * (growth - 1)) / rate;
  return investedCents * growth + saved;
}

export function todaysDollars(cents: number, years: number): number {
  return Math.round(cents / inflation(years));
}

export type CellStatus = "achieved" | "close" | "shortfall";

export function cellStatus(projectedCents: number, neededCents: number): CellStatus {
  const gap = projectedCents - neededCents;
  if (gap >= 0) return "achieved";
  if (neededCents > 0 && gap >= -0.1 * neededCents) return "close";
  return "shortfall";
}

export function roundToSaving(cents: number): number {
  return Math.round(cents / 5_000) * 5_000;
}

export const MINIMUM_PACE_CENTS = 10_000;

/** The average monthly surplus as a saving pace: to the nearest 50.00, at least 100.00. */
export function currentPace(input: RetirementInput): number {
  return Math.max(roundToSaving(input.avg_monthly_income_cents - input.avg_monthly_expense_cents), MINIMUM_PACE_CENTS);
}

/** The upper end of the "Monthly savings" control. */
export function savingsControlMax(paceCents: number): number {
  return Math.max(2 * paceCents, 20_000);
}

export const TIER_FACTORS = [0.5, 1, 1.5, 2, 2.5, 3] as const;
/** The tier that is the current pace (or the explored amount). */
export const PACE_TIER = 1;

export function savingTiers(paceCents: number): number[] {
  return TIER_FACTORS.map((factor) => roundToSaving(paceCents * factor));
}

export const HORIZONS = {
  "30y": [5, 10, 15, 20, 25, 30],
  "12y": [2, 4, 6, 8, 10, 12],
  "6y": [1, 2, 3, 4, 5, 6],
} as const satisfies Record<string, readonly number[]>;
export type HorizonKey = keyof typeof HORIZONS;
export const DEFAULT_HORIZON: HorizonKey = "30y";

export function investedBalance(input: RetirementInput): number {
  return input.account_balances
    .filter((row) => INVESTED_TYPES.has(row.account_type))
    .reduce((total, row) => total + row.total_cents, 0);
}

export interface Column {
  years: number;
  age: number;
  neededCents: number;
  neededTodayCents: number;
}

export interface Cell {
  projectedTodayCents: number;
  status: CellStatus;
}

export interface Outlook {
  columns: Column[];
  tiers: { monthlyCents: number; cells: Cell[] }[];
}

export interface OutlookInput {
  input: RetirementInput;
  age: number;
  pensions: Pensions;
  /** The pace, or the amount the user explores. */
  paceCents: number;
  horizon: HorizonKey;
}

/** The whole matrix: every tier against every column of the horizon. */
export function retirementOutlook({ input, age, pensions, paceCents, horizon }: OutlookInput): Outlook {
  const yearlySpending = input.avg_monthly_expense_cents * 12;
  const invested = investedBalance(input);
  const columns = HORIZONS[horizon].map((years) => {
    const neededCents = nestEggNeeded(yearlySpending, age, years, pensions);
    return { years, age: age + years, neededCents, neededTodayCents: todaysDollars(neededCents, years) };
  });
  const tiers = savingTiers(paceCents).map((monthlyCents) => ({
    monthlyCents,
    cells: columns.map((column) => {
      const projected = projectedSavings(invested, monthlyCents, column.years);
      return {
        projectedTodayCents: todaysDollars(projected, column.years),
        status: cellStatus(projected, column.neededCents),
      };
    }),
  }));
  return { columns, tiers };
}

/** The first column the pace tier reaches, or null when none. */
export function firstAchievedColumn(outlook: Outlook): Column | null {
  const cells = outlook.tiers[PACE_TIER].cells;
  const index = cells.findIndex((cell) => cell.status === "achieved");
  return index < 0 ? null : outlook.columns[index];
}
