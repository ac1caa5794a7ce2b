import { projectNetWorth } from "./src/models/projection";
import { retirementOutlook, resolvePensions, HORIZONS, type HorizonKey } from "./src/models/retirement";
const input = {
  account_balances: ["chequing","savings","tfsa","rrsp","fhsa","non_registered","crypto","credit_card"].map((t,i)=>({account_type:t,total_cents:1_000_000*(i+1)})),
  asset_values: [{asset_type:"real_estate",total_cents:50_000_000},{asset_type:"vehicle",total_cents:3_000_000}],
  avg_monthly_income_cents: 700_000, avg_monthly_expense_cents: 450_000, income_month_count: 12, expense_month_count: 12,
};
function median(f: () => void, runs = 5): number {
  const times: number[] = [];
  for (let i = 0; i < runs; i++) { const t = performance.now(); f(); times.push(performance.now() - t); }
  return times.sort((a,b)=>a-b)[Math.floor(runs/2)];
}
const start = new Date(2026, 11, 1);
// warm-up once, then median of five
projectNetWorth(input, 240, start);
console.log("projection 240 months ms", median(() => projectNetWorth(input, 240, start)).toFixed(3));
const pensions = resolvePensions({governmentPensionCents:null,employerPensionCents:500000,employerPensionStartAge:60,taxRatePercent:null,ageOverride:null}, "CA");
const all = () => { for (const h of Object.keys(HORIZONS) as HorizonKey[]) retirementOutlook({input, age: 40, pensions, paceCents: 250_000, horizon: h}); };
all();
console.log("retirement matrix, all three horizons ms", median(all).toFixed(3));
