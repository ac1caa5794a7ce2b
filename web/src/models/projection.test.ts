import { describe, expect, it } from "vitest";
import type { ProjectionInput } from "../records";
import { cashBucket, monthLabel, monthlyRate, projectNetWorth, startingBuckets, surplusShares } from "./projection";

const START = new Date(2026, 11, 18);

function input(overrides: Partial<ProjectionInput>): ProjectionInput {
  return {
    account_balances: [],
    asset_values: [],
    avg_monthly_income_cents: 0,
    avg_monthly_expense_cents: 0,
    income_month_count: 0,
    expense_month_count: 0,
    ...overrides,
  };
}

describe("projectNetWorth", () => {
  it("keeps a lone chequing balance flat without any history", () => {
    const points = projectNetWorth(input({ account_balances: [{ account_type: "chequing", total_cents: 100_000 }] }), 240, START);
    expect(points).toHaveLength(241);
    expect(new Set(points.map((point) => point.total_cents))).toEqual(new Set([100_000]));
    expect(points.every((point) => point.investment_gain_cents === 0)).toBe(true);
  });

  it("drains the cash bucket with a deficit while growth buckets keep growing", () => {
    const points = projectNetWorth(
      input({
        account_balances: [
          { account_type: "savings", total_cents: 50_000 },
          { account_type: "tfsa", total_cents: 1_000_000 },
        ],
        avg_monthly_income_cents: 100_000,
        avg_monthly_expense_cents: 150_000,
      }),
      12,
      START,
    );
    const last = points[12].breakdown;
    expect(last.savings).toBeLessThan(-500_000);
    expect(last.tfsa).toBe(Math.round(1_000_000 * 1.07 ** (13 / 12)));
    // The gain table ignores the cash flow: the tfsa's growth alone.
    expect(points[12].investment_gain_cents).toBe(Math.round(1_050_000 + 1_000_000 * (1.07 ** (13 / 12) - 1)) - 1_050_000);
  });

  it("shares a surplus among growing buckets by their positive balances", () => {
    const points = projectNetWorth(
      input({
        account_balances: [
          { account_type: "chequing", total_cents: 10_000 },
          { account_type: "rrsp", total_cents: 300_000 },
          { account_type: "tfsa", total_cents: 100_000 },
        ],
        avg_monthly_income_cents: 40_000,
        avg_monthly_expense_cents: 0,
      }),
      0,
      START,
    );
    const rate = monthlyRate(0.07);
    expect(points[0].breakdown).toEqual({
      chequing: 10_000,
      rrsp: Math.round(300_000 * (1 + rate) + 30_000),
      tfsa: Math.round(100_000 * (1 + rate) + 10_000),
    });
  });

  it("adds a surplus to a new cash bucket when nothing grows", () => {
    const points = projectNetWorth(
      input({ asset_values: [{ asset_type: "vehicle", total_cents: 2_000_000 }], avg_monthly_income_cents: 10_000 }),
      1,
      START,
    );
    expect(points[1].breakdown.cash).toBe(Math.round(10_000 + 10_000 * 1.03 ** (1 / 12)));
    expect(points[1].breakdown.vehicle).toBe(Math.round(2_000_000 * 0.85 ** (2 / 12)));
  });

  it("labels months in short English from the start month", () => {
    const points = projectNetWorth(input({ account_balances: [{ account_type: "other", total_cents: 1 }] }), 2, START);
    expect(points.map((point) => point.label)).toEqual(["Dec 2026", "Jan 2027", "Feb 2027"]);
    expect(monthLabel(START, 13)).toBe("Jan 2028");
  });
});

describe("buckets", () => {
  it.each([
    [["savings", "chequing"], "savings"],
    [["chequing", "tfsa"], "chequing"],
    [["tfsa"], "cash"],
  ])("the cash bucket of %j is %s", (types, expected) => {
    expect(cashBucket(new Map(types.map((type) => [type, 0])))).toBe(expected);
  });

  it("sums balances and assets of the same type", () => {
    const buckets = startingBuckets({
      account_balances: [{ account_type: "other", total_cents: 5 }],
      asset_values: [{ asset_type: "other", total_cents: 7 }],
    });
    expect(buckets.get("other")).toBe(12);
  });

  it("gives no shares when the growing buckets hold nothing positive", () => {
    expect(surplusShares(new Map([["tfsa", -500], ["rrsp", 0], ["chequing", 900]])).size).toBe(0);
    expect(surplusShares(new Map([["tfsa", -500], ["rrsp", 100]]))).toEqual(new Map([["tfsa", 0], ["rrsp", 1]]));
  });
});
