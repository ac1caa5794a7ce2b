import { describe, expect, it } from "vitest";
import type { RetirementInput } from "../records";
import {
  CANADA_DEFAULT_PENSION_CENTS,
  REAL_DISCOUNT_RATE,
  annuityFactor,
  cellStatus,
  currentAge,
  currentPace,
  drawdownFactor,
  estimatedTaxPercent,
  firstAchievedColumn,
  grossForNet,
  inflatedBrackets,
  nestEggNeeded,
  projectedSavings,
  resolvePensions,
  retirementOutlook,
  savingTiers,
  savingsControlMax,
  tax,
  todaysDollars,
  type Pensions,
  type RetirementSettings,
} from "./retirement";

const NO_SETTINGS: RetirementSettings = {
  governmentPensionCents: null,
  employerPensionCents: null,
  employerPensionStartAge: null,
  taxRatePercent: null,
  ageOverride: null,
};

const NO_TAX_NO_PENSION: Pensions = resolvePensions(NO_SETTINGS, null);

describe("tax", () => {
  it.each([
    [0, 0],
    [2_200_000, 0],
    [5_700_000, 3_500_000 * 0.21],
    [11_500_000, 3_500_000 * 0.21 + 5_800_000 * 0.3],
    [17_800_000, 3_500_000 * 0.21 + 5_800_000 * 0.3 + 6_300_000 * 0.38],
    [18_800_000, 3_500_000 * 0.21 + 5_800_000 * 0.3 + 6_300_000 * 0.38 + 1_000_000 * 0.45],
    [2_200_100, 21],
  ])("tax(%d) = %d", (income, expected) => {
    expect(tax(income)).toBeCloseTo(expected, 6);
  });

  it.each([1, 2_200_000, 3_000_000, 5_000_000, 9_999_999, 15_000_000, 40_000_000])(
    "grossForNet(%d) nets back to its input",
    (net) => {
      const gross = grossForNet(net);
      expect(gross - tax(gross)).toBeCloseTo(net, 4);
    },
  );

  it("grosses nothing for nothing", () => {
    expect(grossForNet(0)).toBe(0);
    expect(grossForNet(-5)).toBe(0);
  });

  it("moves the bracket bounds with inflation", () => {
    expect(inflatedBrackets(2)[1].bound).toBeCloseTo(2_200_000 * 1.025 ** 2, 6);
    expect(estimatedTaxPercent(0)).toBe(0);
    const gross = grossForNet(0.8 * 6_000_000);
    expect(estimatedTaxPercent(6_000_000)).toBeCloseTo((tax(gross) / gross) * 100, 9);
  });
});

describe("annuity", () => {
  it("finds the real rate at which thirty years cost twenty-five", () => {
    expect(Math.abs(annuityFactor(REAL_DISCOUNT_RATE, 30) - 25)).toBeLessThan(1e-9);
  });

  it.each([
    [0.05, 0, 0],
    [0.05, -3, 0],
    [0, 12, 12],
    [0.1, 1, 1 / 1.1],
  ])("a(%d, %d) = %d", (rate, years, expected) => {
    expect(annuityFactor(rate, years)).toBeCloseTo(expected, 12);
  });

  it("draws down for at least one year", () => {
    expect(drawdownFactor(95)).toBe(annuityFactor(REAL_DISCOUNT_RATE, 1));
    expect(drawdownFactor(60)).toBeCloseTo(25, 9);
  });
});

describe("pensions", () => {
  it("prefills Canada's pension, counted from 65, with the automatic tax model", () => {
    const pensions = resolvePensions(NO_SETTINGS, "CA");
    expect(pensions).toMatchObject({
      governmentCents: CANADA_DEFAULT_PENSION_CENTS,
      governmentIsDefault: true,
      governmentAgeGated: true,
      employerStartAge: 65,
      taxModel: { kind: "automatic" },
    });
    // Retiring at 64 the pension is not there yet; at 65 it lowers the need.
    const spending = 6_000_000;
    const at64 = nestEggNeeded(spending, 54, 10, pensions);
    const gross64 = grossForNet(spending * 0.8 * 1.025 ** 10, inflatedBrackets(10));
    expect(at64).toBeCloseTo(gross64 * drawdownFactor(64), 4);
    const at65 = nestEggNeeded(spending, 55, 10, pensions);
    const gross65 = grossForNet(spending * 0.8 * 1.025 ** 10, inflatedBrackets(10));
    expect(at65).toBeCloseTo((gross65 - CANADA_DEFAULT_PENSION_CENTS) * drawdownFactor(65), 4);
  });

  it("counts a pension elsewhere from any age, after a manual tax", () => {
    const pensions = resolvePensions(
      { ...NO_SETTINGS, governmentPensionCents: 1_000_000, employerPensionCents: 500_000, employerPensionStartAge: 60, taxRatePercent: 15 },
      "FR",
    );
    expect(pensions.governmentAgeGated).toBe(false);
    expect(pensions.taxModel).toEqual({ kind: "manual", percent: 15 });
    const before60 = nestEggNeeded(4_000_000, 40, 5, pensions);
    expect(before60).toBeCloseTo(Math.max(0, 3_200_000 * 1.025 ** 5 - 850_000) * drawdownFactor(45), 4);
    const from60 = nestEggNeeded(4_000_000, 40, 20, pensions);
    expect(from60).toBeCloseTo(Math.max(0, 3_200_000 * 1.025 ** 20 - 1_275_000) * drawdownFactor(60), 4);
  });

  it("needs nothing when pensions cover the spending", () => {
    const pensions = resolvePensions({ ...NO_SETTINGS, governmentPensionCents: 10_000_000 }, null);
    expect(nestEggNeeded(1_000_000, 50, 10, pensions)).toBe(0);
  });
});

describe("age", () => {
  const now = new Date("2026-12-18T12:00:00Z");
  it.each([
    ["1980-12-18", null, 46],
    ["1980-12-19", null, 45],
    [null, 52, 52],
    ["1980-12-18", 30, 46],
    [null, null, null],
    ["not a date", 33, 33],
  ])("born %s with override %s is %s", (birth, override, expected) => {
    expect(currentAge(birth, override, now)).toBe(expected);
  });
});

describe("savings", () => {
  it("compounds the invested balance and the monthly saving", () => {
    const rate = 1.07 ** (1 / 12) - 1;
    expect(projectedSavings(1_000_000, 0, 1)).toBeCloseTo(1_070_000, 4);
    expect(projectedSavings(0, 10_000, 2)).toBeCloseTo((10_000 * ((1 + rate) ** 24 - 1)) / rate, 4);
  });

  it.each([
    [100, 100, "achieved"],
    [90, 100, "close"],
    [89.99, 100, "shortfall"],
    [0, 0, "achieved"],
    [-1, 0, "shortfall"],
  ] as const)("projected %d against needed %d is %s", (projected, needed, status) => {
    expect(cellStatus(projected, needed)).toBe(status);
  });

  it("states today's dollars", () => {
    expect(todaysDollars(1_025_000, 1)).toBe(1_000_000);
  });

  it.each([
    [300_000, 240_000, 60_000],
    [300_000, 276_000, 25_000],
    [100_000, 97_600, 10_000],
    [0, 50_000, 10_000],
  ])("income %d and spending %d save at %d", (income, spending, pace) => {
    const input: RetirementInput = {
      account_balances: [],
      avg_monthly_income_cents: income,
      avg_monthly_expense_cents: spending,
      income_month_count: 1,
      expense_month_count: 1,
    };
    expect(currentPace(input)).toBe(pace);
  });

  it("rounds each tier to the nearest 50.00", () => {
    expect(savingTiers(25_000)).toEqual([15_000, 25_000, 40_000, 50_000, 65_000, 75_000]);
    expect(savingsControlMax(5_000)).toBe(20_000);
    expect(savingsControlMax(60_000)).toBe(120_000);
  });
});

describe("retirementOutlook", () => {
  const input: RetirementInput = {
    account_balances: [
      { account_type: "tfsa", total_cents: 5_000_000 },
      { account_type: "chequing", total_cents: 9_000_000 },
    ],
    avg_monthly_income_cents: 600_000,
    avg_monthly_expense_cents: 400_000,
    income_month_count: 6,
    expense_month_count: 6,
  };

  it("builds every tier against every column, counting only invested accounts", () => {
    const outlook = retirementOutlook({ input, age: 40, pensions: NO_TAX_NO_PENSION, paceCents: 200_000, horizon: "6y" });
    expect(outlook.columns.map((column) => column.age)).toEqual([41, 42, 43, 44, 45, 46]);
    expect(outlook.tiers.map((tier) => tier.monthlyCents)).toEqual([100_000, 200_000, 300_000, 400_000, 500_000, 600_000]);
    const cell = outlook.tiers[0].cells[0];
    expect(cell.projectedTodayCents).toBe(todaysDollars(projectedSavings(5_000_000, 100_000, 1), 1));
    expect(outlook.columns[0].neededTodayCents).toBe(
      todaysDollars(4_800_000 * 0.8 * 1.025 * drawdownFactor(41), 1),
    );
  });

  it("names the first column the pace reaches, or none", () => {
    const covered = resolvePensions({ ...NO_SETTINGS, governmentPensionCents: 100_000_000 }, null);
    const coveredOutlook = retirementOutlook({ input, age: 40, pensions: covered, paceCents: 200_000, horizon: "30y" });
    expect(firstAchievedColumn(coveredOutlook)).toMatchObject({ years: 5, age: 45, neededCents: 0 });
    const near = retirementOutlook({ input, age: 40, pensions: NO_TAX_NO_PENSION, paceCents: 10_000, horizon: "6y" });
    expect(firstAchievedColumn(near)).toBeNull();
  });
});
