// Refresh completeness on the real core: for each write the screens send,
// every read the screens cache is read before and after the write; each
// reply that changed must be among the reads that write refreshes in the
// page's refresh table. A read the table forgets would show an old figure
// after the write, and nothing else would ever refresh it.
import http from "node:http";
import type { AddressInfo } from "node:net";
import { afterAll, describe, expect, test } from "vitest";
import { WRITE_REFRESHES } from "../../web/src/queries/refresh";
import { LodraSession, Profile } from "./support/lodra";
import { reply } from "./support/screens";

let app: LodraSession;

const now = new Date();
const year = now.getFullYear();
const month = now.getMonth() + 1;
const pad = (value: number) => String(value).padStart(2, "0");
const today = `${year}-${pad(month)}-${pad(now.getDate())}`;
const firstOfMonth = `${year}-${pad(month)}-01`;

const call = <T = Record<string, unknown>>(command: string, args: Record<string, unknown> = {}) => reply<T>(app, command, args);

interface Seeded {
  groupId: number;
  otherGroupId: number;
  categoryIds: number[];
  accountId: number;
  sourceId: number;
  vehicleId: number;
}

let seeded: Seeded;

/** Every read Today, Budget, Transactions, Income, Recurring, Accounts, What you own, Net worth, set-up, Insights and the car screens keep in the page's cache. */
function screenReads(): Array<[string, Record<string, unknown>]> {
  return [
    ["check_onboarding_status", {}],
    ["get_budget_summary", { year, month }],
    ["get_top_budget_categories", { year, month, limit: 5 }],
    ["get_spending_breakdown", { year, month }],
    ["get_income_total", { year, month }],
    ["get_latest_expense", {}],
    ["get_current_net_worth", {}],
    ["get_recent_net_worth_snapshots", { limit: 12 }],
    ["get_financial_health_summary", {}],
    ["get_yearly_summary", { year }],
    ["get_budget_groups_for_month", { year, month }],
    ["get_budget_status", { year, month }],
    ["get_expenses", { year, month }],
    ["get_budget_categories", { group_id: seeded.groupId }],
    ["get_budget_categories", { group_id: seeded.otherGroupId }],
    ["get_budget_groups", {}],
    ["get_all_budget_categories", {}],
    ["get_accounts", {}],
    ["get_assets", {}],
    ["get_income_sources", {}],
    ["get_income_entries_by_month", { year, month }],
    ["get_income_source_year_totals", { year }],
    ["get_recurring_templates", {}],
    ["get_recurring_income_templates", {}],
    ["get_financial_health_detail", {}],
    ["get_tfsa_accumulated_limit", {}],
    ["get_projects", {}],
    ["get_project_saved_totals", {}],
    ["get_project_pace", {}],
    ["get_project_thumbnails", {}],
    ["get_suggested_allocation", {}],
    ["get_savings_projects_summary", {}],
    ["get_account_earmark_breakdown", { account_id: seeded.accountId }],
    ...(ids.project ? [["get_project_contributions", { project_id: ids.project }] as [string, Record<string, unknown>]] : []),
    ["get_net_worth_history", { period: "1y" }],
    ["get_net_worth_change", { period: "1y" }],
    ["get_ai_config", {}],
    ["get_vehicles", {}],
    ["get_vehicle", { id: seeded.vehicleId }],
    ["get_service_history", { vehicle_id: seeded.vehicleId }],
    ["get_maintenance_alert_summary", {}],
    ["get_spending_trends", { months: 6 }],
    ["get_projection_input", {}],
    ["get_retirement_input", {}],
    ["get_retirement_pension_cents", {}],
    ["get_retirement_employer_pension_cents", {}],
    ["get_retirement_employer_pension_start_age", {}],
    ["get_retirement_pension_tax_rate_percent", {}],
    ["get_retirement_age_override", {}],
  ];
}

async function readAll(): Promise<Map<string, string>> {
  const replies = new Map<string, string>();
  for (const [command, args] of screenReads()) {
    const answer = await app.invoke(command, args);
    replies.set(`${command} ${JSON.stringify(args)}`, JSON.stringify(answer));
  }
  return replies;
}

/** The commands whose replies differ between two readings. */
function changed(before: Map<string, string>, after: Map<string, string>): string[] {
  const names = new Set<string>();
  // A read first made after the write (a new project's contributions) has nothing to compare.
  for (const [key, reply] of after) if (before.has(key) && before.get(key) !== reply) names.add(key.split(" ")[0]);
  return [...names].sort();
}

type Write = [keyof typeof WRITE_REFRESHES, () => Record<string, unknown> | Promise<Record<string, unknown>>];

const ids: Record<string, number> = {};
const remember = (name: string) => (reply: unknown) => {
  ids[name] = (reply as { id: number }).id;
};

// In order: later writes use what earlier ones created.
/** A service-log write answers with the log inside its reply. */
const rememberLog = (reply: unknown) => {
  ids.log = (reply as { log: { id: number } }).log.id;
};

const WRITES: Array<[...Write, ((reply: unknown) => void)?]> = [
  ["create_expense", () => ({ merchant: "Metro", amount_cents: 4512, budget_category_id: seeded.categoryIds[0], date: today, account_id: seeded.accountId }), remember("expense")],
  ["update_expense", () => ({ id: ids.expense, merchant: "Metro", amount_cents: 5000, budget_category_id: seeded.categoryIds[1], date: today, account_id: seeded.accountId })],
  ["create_expense", () => ({ merchant: "Bakery", amount_cents: 800, budget_category_id: seeded.categoryIds[0], date: today, account_id: null }), remember("unlinked")],
  ["delete_expense", () => ({ id: ids.expense })],
  ["update_budget_category", () => ({ id: seeded.categoryIds[0], name: "Food at home", target_cents: null })],
  ["update_budget_category", () => ({ id: seeded.categoryIds[0], name: null, target_cents: 65000 })],
  ["reorder_budget_categories", () => ({ group_id: seeded.groupId, category_ids: [...seeded.categoryIds].reverse() })],
  ["create_budget_category", () => ({ group_id: seeded.groupId, name: "Pets", target_cents: 5000 }), remember("category")],
  ["delete_budget_category", () => ({ id: seeded.categoryIds[1] })],
  ["update_budget_group", () => ({ id: seeded.groupId, name: "Daily life" })],
  ["create_budget_group", () => ({ name: "Someday" }), remember("group")],
  ["delete_budget_group", () => ({ id: ids.group })],
  ["create_income_source", () => ({ name: "Side gig", income_type: "freelance" }), remember("source")],
  ["update_income_source", () => ({ id: ids.source, name: "Consulting", income_type: "freelance" })],
  ["create_income_entry", () => ({ source_id: seeded.sourceId, amount_cents: 250000, date: today, account_id: seeded.accountId }), remember("entry")],
  ["update_income_entry", () => ({ id: ids.entry, source_id: seeded.sourceId, amount_cents: 260000, date: today, account_id: seeded.accountId })],
  ["delete_income_entry", () => ({ id: ids.entry })],
  ["create_recurring_template", () => ({ merchant: "Rent", amount_cents: 150000, budget_category_id: seeded.categoryIds[0], day_of_month: 1 }), remember("template")],
  // A new category only: a new amount would apply from the next month not yet due, and the month's apply below would book nothing.
  ["update_recurring_template", () => ({ id: ids.template, merchant: "Rent", amount_cents: 150000, budget_category_id: seeded.categoryIds[2], day_of_month: 1, is_active: true })],
  ["apply_recurring_expenses", () => ({ year, month })],
  ["delete_recurring_template", () => ({ id: ids.template })],
  ["create_recurring_income_template", () => ({ source_id: ids.source, amount_cents: 90000, day_of_month: 15, account_id: null }), remember("incomeTemplate")],
  ["update_recurring_income_template", () => ({ id: ids.incomeTemplate, source_id: ids.source, amount_cents: 95000, day_of_month: 15, account_id: null, is_active: false })],
  ["delete_recurring_income_template", () => ({ id: ids.incomeTemplate })],
  ["create_income_entry", () => ({ source_id: ids.source, amount_cents: 1000, date: firstOfMonth, account_id: null })],
  ["delete_income_source", () => ({ id: ids.source })],
  ["create_account", () => ({ name: "Savings", institution: "Bank", account_type: "savings", currency: "CAD" }), remember("savings")],
  ["update_account_balance", () => ({ id: ids.savings, balance_cents: 120000 })],
  ["update_account_balance", () => ({ id: seeded.accountId, balance_cents: 480000 })],
  ["update_account", () => ({ id: ids.savings, name: "Rainy day", institution: "Bank", account_type: "savings", currency: "CAD" })],
  ["delete_account", () => ({ id: ids.savings })],
  ["create_asset", () => ({ name: "Cabin", asset_type: "real_estate", value_cents: 9_000_000 }), remember("asset")],
  ["update_asset_value", () => ({ id: ids.asset, value_cents: 9_500_000 })],
  ["update_asset", () => ({ id: ids.asset, name: "Lake cabin", asset_type: "other" })],
  ["delete_asset", () => ({ id: ids.asset })],
  ["set_emergency_fund_target", () => ({ months: 9 })],
  ["create_project", () => ({ name: "Trip", target_cents: 300000, target_date: `${year + 1}-06-01`, priority: null, icon: null, color: null }), remember("project")],
  ["create_project", () => ({ name: "Bike", target_cents: 90000, target_date: null, priority: null, icon: null, color: null }), remember("otherProject")],
  ["update_project", () => ({ id: ids.project, name: "Trip to Lisbon", target_cents: 320000, target_date: `${year + 1}-06-01`, priority: null, icon: null, color: null })],
  ["reorder_projects", () => ({ project_ids: [ids.otherProject, ids.project] })],
  ["create_project_contribution", () => ({ project_id: ids.project, account_id: seeded.accountId, amount_cents: 25000, date: today }), remember("contribution")],
  ["delete_project_contribution", () => ({ id: ids.contribution })],
  ["skip_suggested_allocation_for_month", () => ({})],
  ["clear_suggested_allocation_skip", () => ({})],
  ["confirm_project_allocations", () => ({ allocations: [{ project_id: ids.project, account_id: seeded.accountId, amount_cents: 10000, date: today }, { project_id: ids.otherProject, account_id: seeded.accountId, amount_cents: 0, date: today }] })],
  ["archive_project", () => ({ id: ids.project })],
  ["confirm_import", () => ({ transactions: [{ merchant: "Corner Store", amount_cents: 1250, budget_category_id: seeded.categoryIds[0], date: today }] })],
  ["save_openai_credentials", () => ({ api_key: AI_KEY })],
  ["save_aws_credentials", () => ({ access_key: AWS_KEY_ID, secret_key: "refresh-secret", region: "ca-central-1" })],
  ["clear_ai_credentials", () => ({})],
  ["set_retirement_pension_tax_rate_percent", () => ({ percent: 15 })],
  ["clear_retirement_pension_tax_rate_percent", () => ({})],
  ["set_retirement_age_override", () => ({ years: 41 })],
];

// The AI key writes need a provider that accepts the keys: a loopback stand-in for both.
const AI_KEY = "sk-refresh-0123456789abcdef";
const AWS_KEY_ID = "AKIAREFRESHEXAMPLE01";
let aiPeer: http.Server;

async function startAiPeer(profile: Profile): Promise<void> {
  aiPeer = http.createServer((request, response) => {
    const authorization = request.headers.authorization ?? "";
    const known = authorization === `Bearer ${AI_KEY}` || authorization.includes(`Credential=${AWS_KEY_ID}/`);
    response.writeHead(known ? 200 : 401, { "Content-Type": "application/json" });
    response.end(known ? '{"object":"list","data":[],"asyncInvokeSummaries":[]}' : "{}");
  });
  await new Promise<void>((resolve) => aiPeer.listen(0, "127.0.0.1", resolve));
  const url = `http://127.0.0.1:${(aiPeer.address() as AddressInfo).port}`;
  profile.env.LODRA_E2E_OPENAI_URL = `${url}/v1`;
  profile.env.LODRA_E2E_BEDROCK_URL = url;
}

// The writes run in sessions of related writes, each on a fresh profile, so a
// failure points at a few related writes rather than at the whole table.
const VEHICLE_WRITES: Array<[...Write, ((reply: unknown) => void)?]> = [
  ["create_vehicle", () => ({ odometer_km: 1000, make: "Kia", model: "Soul", year: 2020, use_default_template: true, custom_tasks: null }), remember("vehicle")],
  ["update_vehicle", () => ({ id: seeded.vehicleId, make: "Honda", model: "Fit", year: 2018 })],
  ["update_vehicle_odometer", () => ({ vehicle_id: seeded.vehicleId, odometer_km: 50000 })],
  ["add_maintenance_task", () => ({ input: { vehicle_id: seeded.vehicleId, custom_task_name: "Wipers", interval_km: 0, interval_months: 12 } }), remember("task")],
  ["update_maintenance_task", () => ({ task_id: ids.task, interval_km: 5000, interval_months: 12 })],
  ["log_maintenance_service", () => ({ input: { task_id: ids.task, service_date: today, odometer_km: 50000, notes: null } }), rememberLog],
  ["log_custom_service", () => ({ input: { vehicle_id: seeded.vehicleId, custom_service_name: "Windshield", service_date: today, odometer_km: 50100, notes: "chip" } })],
  ["update_service_log", () => ({ input: { log_id: ids.log, service_date: today, odometer_km: 50000, notes: "done", custom_service_name: null } })],
  ["delete_service_log", () => ({ log_id: ids.log })],
  ["delete_vehicle", () => ({ id: ids.vehicle })],
];

async function startSeeded(): Promise<void> {
  const profile = new Profile();
  await startAiPeer(profile);
  app = await LodraSession.start(profile);
  const group = await call<{ id: number }>("create_budget_group", { name: "Everyday" });
  const other = await call<{ id: number }>("create_budget_group", { name: "Home" });
  const categories = [];
  for (const [name, target] of [["Groceries", 60000], ["Transit", 10000], ["Fun", 8000]] as const) {
    categories.push((await call<{ id: number }>("create_budget_category", { group_id: group.id, name, target_cents: target })).id);
  }
  await call("create_budget_category", { group_id: other.id, name: "Utilities", target_cents: 20000 });
  const account = await call<{ id: number }>("create_account", { name: "Chequing", institution: "Bank", account_type: "chequing", currency: "CAD" });
  await call("update_account_balance", { id: account.id, balance_cents: 500000 });
  const source = await call<{ id: number }>("create_income_source", { name: "Employer", income_type: "employment" });
  // A finished month of spending and income: the plan's flexible costs name a
  // category, and a monthly surplus leaves room for a suggested split.
  const lastMonth = new Date(year, month - 2, 15);
  const lastMonthDay = `${lastMonth.getFullYear()}-${pad(lastMonth.getMonth() + 1)}-15`;
  await call("create_expense", { merchant: "Bistro", amount_cents: 7000, budget_category_id: categories[2], date: lastMonthDay, account_id: null });
  await call("create_income_entry", { source_id: source.id, amount_cents: 300000, date: lastMonthDay, account_id: null });
  const vehicle = await call<{ id: number }>("create_vehicle", { odometer_km: 42000, make: "Honda", model: "Civic", year: 2019, use_default_template: true, custom_tasks: null });
  seeded = { groupId: group.id, otherGroupId: other.id, categoryIds: categories, accountId: account.id, sourceId: source.id, vehicleId: vehicle.id };
}
afterAll(async () => {
  await new Promise((resolve) => aiPeer?.close(resolve));
});

/** Sends each write on a freshly seeded profile and compares every read before and after. */
async function checkRefreshes(writes: typeof WRITES): Promise<void> {
  await startSeeded();
  try {
    const gaps: string[] = [];
    const seen = new Map<string, Set<string>>();
    for (const [write, args, after] of writes) {
      const before = await readAll();
      const written = await call(write, await args());
      after?.(written);
      const moved = changed(before, await readAll());
      (seen.get(write) ?? seen.set(write, new Set()).get(write)!).add(moved.join(","));
      const refreshed: readonly string[] = WRITE_REFRESHES[write];
      for (const read of moved) if (!refreshed.includes(read)) gaps.push(`${write} changes ${read}`);
      // A write that changes nothing the screens show would make this check empty.
      expect(moved.length, `${write} changed nothing`).toBeGreaterThan(0);
    }
    console.log([...seen].map(([write, sets]) => `${write}: ${[...sets].join(" | ")}`).join("\n"));
    expect(gaps).toEqual([]);
  } finally {
    await app.stop();
  }
}

// Runs of related writes, each sent in a session of its own.
const SESSIONS: Array<[string, string]> = [
  ["create_expense", "delete_budget_group"],
  ["create_income_source", "delete_income_source"],
  ["create_account", "set_emergency_fund_target"],
  ["create_project", "archive_project"],
  ["confirm_import", "set_retirement_age_override"],
];

/** The writes from `first` to `last`: a session sends one run of related writes. */
function run(first: string, last: string): typeof WRITES {
  const from = WRITES.findIndex(([write]) => write === first);
  const to = WRITES.findIndex(([write]) => write === last);
  expect(from, first).toBeGreaterThanOrEqual(0);
  expect(to, last).toBeGreaterThanOrEqual(from);
  return WRITES.slice(from, to + 1);
}

describe("every write refreshes every cached read it changes", () => {
  test("every write is in one of the sessions", () => {
    expect(SESSIONS.flatMap(([first, last]) => run(first, last))).toEqual(WRITES);
  });
  test.each(SESSIONS)("the refresh table covers what the writes from %s to %s change", (first, last) =>
    checkRefreshes(run(first, last)),
  );
  test("the refresh table covers what the vehicle writes change", () => checkRefreshes(VEHICLE_WRITES));
});
