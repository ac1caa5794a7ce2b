import { fireEvent, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, test } from "vitest";
import type { Project, ProjectPace, SuggestedAllocation } from "../../../records";
import { setValuesHidden } from "../../../preferences";
import { renderApp, screen } from "../../../test/renderApp";
import {
  calendarMonthsUntil,
  daysUntil,
  focusAfterMove,
  parsePriority,
  percentThere,
  projectBadge,
  showsWeeklyLine,
  splitFits,
  splitSums,
  stillNeededCents,
  weeklyCents,
} from "./projectRules";
import { adviceArgs } from "./ProjectAdvicePanel";
import { imageErrorKey } from "./ProjectImageTile";

const PATH = "/wealth/projects";

const project = (id: number, name: string, target_cents: number, target_date: string | null = null): Project => ({
  id,
  name,
  target_cents,
  target_date,
  priority: id,
  icon: null,
  color: null,
  archived_at: null,
  created_at: "2026-01-01 00:00:00",
  updated_at: "2026-01-01 00:00:00",
});

const PROJECTS = [project(1, "Car", 500000, "2027-06-01"), project(2, "Trip", 200000), project(3, "Roof", 100000)];
const TOTALS = [
  { project_id: 1, saved_cents: 120000 },
  { project_id: 2, saved_cents: 50000 },
  { project_id: 3, saved_cents: 100000 },
];
const PACES: ProjectPace[] = [
  { project_id: 1, required_monthly_cents: 25000, actual_monthly_cents: 20000, status: "caution" },
  { project_id: 2, required_monthly_cents: null, actual_monthly_cents: null, status: "neutral" },
  { project_id: 3, required_monthly_cents: null, actual_monthly_cents: null, status: "good" },
];
const ACCOUNTS = [
  { id: 7, name: "Visa", institution: "Bank", account_type: "credit_card", currency: "CAD", balance_cents: -5000, created_at: "", updated_at: "" },
  { id: 8, name: "Savings", institution: "Bank", account_type: "savings", currency: "CAD", balance_cents: 900000, created_at: "", updated_at: "" },
];
const SPLIT: SuggestedAllocation = {
  suggestions: [
    { project_id: 1, project_name: "Car", suggested_cents: 30000, remaining_cents: 380000, target_cents: 500000, saved_cents: 120000, target_date: "2027-06-01", months_to_target: 17, priority_rank: 1, weight: 2 },
    { project_id: 2, project_name: "Trip", suggested_cents: 10000, remaining_cents: 150000, target_cents: 200000, saved_cents: 50000, target_date: null, months_to_target: null, priority_rank: 2, weight: 1 },
  ],
  available_surplus_cents: 50000,
  remaining_surplus_cents: 50000,
  current_month: "2026-12",
  next_suggestion_date: "2027-01-01",
  settlement: null,
};
const NO_SPLIT: SuggestedAllocation = { ...SPLIT, suggestions: [] };

const open = (replies: Record<string, unknown> = {}, language: "en" | "fr" = "en") =>
  renderApp(
    PATH,
    {
      get_projects: PROJECTS,
      get_project_saved_totals: TOTALS,
      get_project_pace: PACES,
      get_project_thumbnails: [],
      get_suggested_allocation: NO_SPLIT,
      get_accounts: ACCOUNTS,
      get_project_contributions: [],
      ...replies,
    },
    language,
  );

const rowNames = () => screen.getAllByRole("listitem").filter((item) => item.hasAttribute("data-project-id")).map((item) => item.getAttribute("data-project-id"));

describe("the projects' arithmetic", () => {
  test.each([
    ["reached", 1000, null, 1000, undefined, { kind: "reached" }],
    ["no date: to go", 1000, null, 400, { project_id: 1, required_monthly_cents: 100, actual_monthly_cents: 0, status: "over" }, { kind: "toGo", cents: 600 }],
    ["neutral pace: to go", 1000, "2027-01-01", 400, { project_id: 1, required_monthly_cents: 100, actual_monthly_cents: 0, status: "neutral" }, { kind: "toGo", cents: 600 }],
    ["no required amount: to go", 1000, "2027-01-01", 400, { project_id: 1, required_monthly_cents: null, actual_monthly_cents: null, status: "over" }, { kind: "toGo", cents: 600 }],
    ["behind", 1000, "2027-01-01", 400, { project_id: 1, required_monthly_cents: 100, actual_monthly_cents: 80, status: "caution" }, { kind: "pace", status: "caution", monthlyCents: 100 }],
  ] as const)("badge: %s", (_, target, date, saved, pace, badge) => expect(projectBadge(target, date, saved, pace)).toEqual(badge));

  test.each([
    [1000, 400, 600, 40],
    [1000, 1500, 0, 100],
    [300, 299, 1, 99],
  ])("target %i with %i saved: %i still needed, %i%%", (target, saved, needed, percent) => {
    expect(stillNeededCents(target, saved)).toBe(needed);
    expect(percentThere(target, saved)).toBe(percent);
  });

  test.each([
    ["2026-12-18", 0, true],
    ["2027-02-12", 56, true],
    ["2027-02-13", 57, false],
    ["2026-12-17", -1, false],
  ])("a target on %s is %i days away (weekly line: %s)", (date, days, weekly) => {
    expect(daysUntil(date, "2026-12-18")).toBe(days);
    expect(showsWeeklyLine(daysUntil(date, "2026-12-18"))).toBe(weekly);
  });

  test("a monthly amount as a weekly one rounds up to the cent", () => {
    expect(weeklyCents(52000)).toBe(12000);
    expect(weeklyCents(100)).toBe(24);
  });

  test.each([
    ["2027-06-01", 6],
    ["2026-12-31", 0],
    ["2026-01-01", 0],
    ["junk", null],
  ])("calendar months to %s: %s", (date, months) => expect(calendarMonthsUntil(date, "2026-12-18")).toBe(months));

  test.each([
    ["up", 0, 3, "down"],
    ["up", 1, 3, "up"],
    ["down", 2, 3, "up"],
    ["down", 1, 3, "down"],
  ] as const)("pressing %s that lands at %i of %i keeps focus on %s", (pressed, to, count, kept) => expect(focusAfterMove(pressed, to, count)).toBe(kept));

  test.each([
    ["", null],
    ["0", 0],
    [" 12 ", 12],
    ["-1", "invalid"],
    ["1.5", "invalid"],
    ["abc", "invalid"],
    ["99999999999999999999", "invalid"],
  ])("priority %j → %s", (text, priority) => expect(parsePriority(text)).toBe(priority));

  test("the split's sums are exact beyond the safe integer range", () => {
    const sums = splitSums([Number.MAX_SAFE_INTEGER, Number.MAX_SAFE_INTEGER], Number.MAX_SAFE_INTEGER);
    expect(sums?.allocated).toBe(2n * BigInt(Number.MAX_SAFE_INTEGER));
    expect(splitFits(sums)).toBe(false);
    expect(splitFits(splitSums([25000, 25000], 50000))).toBe(true);
    expect(splitFits(splitSums([25000, 25001], 50000))).toBe(false);
    expect(splitFits(splitSums([null, 0], 50000))).toBe(false);
  });
});

describe("Projects", () => {
  test("without projects it shows the empty state", async () => {
    open({ get_projects: [] });
    expect(await screen.findByText("No savings projects yet")).toBeInTheDocument();
  });

  test("a failed list read offers to try again", async () => {
    open({ get_projects: () => Promise.reject({ type: "database", message: "locked" }) });
    expect(await screen.findByText("This couldn't be loaded.")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Try again" })).toBeInTheDocument();
  });

  test("rows show saved over target and their badges, in priority order", async () => {
    open();
    expect(await screen.findByText("Behind · $250.00/mo")).toBeInTheDocument();
    expect(screen.getByText("$1,500.00 to go")).toBeInTheDocument();
    expect(screen.getByText("Target reached")).toBeInTheDocument();
    expect(screen.getByText("$1,200.00 / $5,000.00")).toBeInTheDocument();
    expect(rowNames()).toEqual(["1", "2", "3"]);
    expect(screen.getByText("Highest priority first. Reorder to change how a suggested split is weighted.")).toBeInTheDocument();
  });

  test("moving the top row down keeps focus, moving to the top hands it to move down", async () => {
    const user = userEvent.setup();
    // The stored order follows each saved reorder, as the core's does.
    let stored = PROJECTS;
    const { bridge } = open({
      get_projects: () => stored,
      reorder_projects: ({ project_ids }: { project_ids: number[] }) => {
        stored = project_ids.map((id) => PROJECTS.find((each) => each.id === id)!);
        return stored;
      },
    });
    const down = await screen.findByRole("button", { name: "Move Car down" });
    expect(screen.getByRole("button", { name: "Move Car up" })).toBeDisabled();
    await user.click(down);
    await waitFor(() => expect(rowNames()).toEqual(["2", "1", "3"]));
    await waitFor(() => expect(bridge.callsOf("reorder_projects")).toEqual([{ project_ids: [2, 1, 3] }]));
    await waitFor(() => expect(screen.getByRole("button", { name: "Move Car down" })).toHaveFocus());
    await waitFor(() => expect(screen.getByRole("button", { name: "Move Car up" })).not.toHaveAttribute("aria-disabled"));
    await user.click(screen.getByRole("button", { name: "Move Car up" }));
    await waitFor(() => expect(rowNames()).toEqual(["1", "2", "3"]));
    await waitFor(() => expect(screen.getByRole("button", { name: "Move Car down" })).toHaveFocus());
  });

  test("a failed reorder restores the order with its toast", async () => {
    const user = userEvent.setup();
    let refuse: ((reason: unknown) => void) | undefined;
    open({ reorder_projects: () => new Promise((_, reject) => (refuse = reject)) });
    await user.click(await screen.findByRole("button", { name: "Move Roof up" }));
    await waitFor(() => expect(rowNames()).toEqual(["1", "3", "2"]));
    // The save goes out after the frame that draws the new order; until it is answered presses wait.
    await waitFor(() => expect(refuse).toBeDefined());
    expect(screen.getByRole("button", { name: "Move Car down" })).toHaveAttribute("aria-disabled", "true");
    refuse!({ type: "database", message: "locked" });
    expect(await screen.findByText("Could not save the new order. Your previous order was kept.")).toBeInTheDocument();
    expect(rowNames()).toEqual(["1", "2", "3"]);
  });

  test("dragging a row onto another sends the new order", async () => {
    const { bridge } = open({ reorder_projects: [] });
    const name = await screen.findByText("Roof");
    screen.getAllByRole("listitem").forEach((row, index) => {
      row.getBoundingClientRect = () => ({ top: index * 60, height: 60, bottom: index * 60 + 60, left: 0, right: 0, width: 0, x: 0, y: 0, toJSON: () => ({}) });
    });
    fireEvent.pointerDown(name, { pointerId: 1, clientY: 150 });
    fireEvent.pointerUp(name, { pointerId: 1, clientY: 5 });
    await waitFor(() => expect(bridge.callsOf("reorder_projects")).toEqual([{ project_ids: [3, 1, 2] }]));
  });

  test("the form refuses a missing name and a bad priority, then creates without icon or colour", async () => {
    const user = userEvent.setup();
    const { bridge } = open({ create_project: PROJECTS[0] });
    await user.click(await screen.findByRole("button", { name: "Add project" }));
    const panel = await screen.findByRole("dialog");
    await user.type(within(panel).getByLabelText("Priority (optional)"), "1.5");
    await user.click(within(panel).getByRole("button", { name: "Save project" }));
    expect(await within(panel).findByText("A project name is required")).toBeInTheDocument();
    expect(within(panel).getByText("Enter a whole number of 0 or more")).toBeInTheDocument();
    expect(within(panel).getByText("Amount must be greater than $0")).toBeInTheDocument();
    await user.type(within(panel).getByLabelText("Name"), " Boat ");
    await user.type(within(panel).getByLabelText("Target amount"), "1500");
    await user.clear(within(panel).getByLabelText("Priority (optional)"));
    await user.type(within(panel).getByLabelText("Priority (optional)"), "2");
    await user.click(within(panel).getByRole("button", { name: "Save project" }));
    await waitFor(() =>
      expect(bridge.callsOf("create_project")).toEqual([{ name: "Boat", target_cents: 150000, target_date: null, priority: 2, icon: null, color: null }]),
    );
    expect(await screen.findByText("Changes saved successfully")).toBeInTheDocument();
  });

  test("editing keeps the stored icon and colour; archiving asks first", async () => {
    const user = userEvent.setup();
    const stored = { ...PROJECTS[1], icon: "plane", color: "#123456" };
    const { bridge } = open({ get_projects: [stored], update_project: stored, archive_project: stored });
    await user.click(await screen.findByRole("button", { name: "Actions for Trip" }));
    await user.click(await screen.findByRole("menuitem", { name: "Edit project" }));
    const panel = await screen.findByRole("dialog");
    await user.click(within(panel).getByRole("button", { name: "Save project" }));
    await waitFor(() =>
      expect(bridge.callsOf("update_project")).toEqual([{ id: 2, name: "Trip", target_cents: 200000, target_date: null, priority: 2, icon: "plane", color: "#123456" }]),
    );
    await waitFor(() => expect(screen.queryByRole("dialog")).not.toBeInTheDocument());
    await user.click(screen.getByRole("button", { name: "Actions for Trip" }));
    await user.click(await screen.findByRole("menuitem", { name: "Archive" }));
    const confirm = await screen.findByRole("alertdialog");
    expect(within(confirm).getByText("It disappears from your active goals. Its history is kept and nothing is deleted.")).toBeInTheDocument();
    await user.click(within(confirm).getByRole("button", { name: "Archive" }));
    await waitFor(() => expect(bridge.callsOf("archive_project")).toEqual([{ id: 2 }]));
  });

  test("an expanded project shows its figures, pace line and contributions; a contribution is logged and deleted", async () => {
    const user = userEvent.setup();
    const contribution = { id: 40, project_id: 1, account_id: 8, amount_cents: 12345, source: "manual", date: "2026-11-02", created_at: "" };
    const { bridge } = open({ get_project_contributions: [contribution], create_project_contribution: contribution, delete_project_contribution: contribution });
    await user.click(await screen.findByRole("button", { name: "Show details for Car" }));
    expect(await screen.findByText("Set aside")).toBeInTheDocument();
    expect(screen.getByText("$3,800.00")).toBeInTheDocument();
    expect(screen.getByText("24% of the way there")).toBeInTheDocument();
    expect(screen.getByText(/\$250\.00\/mo to reach \$5,000\.00 by Jun 1, 2027/)).toBeInTheDocument();
    expect(screen.queryByText(/\/wk/)).not.toBeInTheDocument();
    expect(await screen.findByText("$123.45")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Log a contribution" }));
    const panel = await screen.findByRole("dialog");
    await user.click(within(panel).getByRole("button", { name: "Save contribution" }));
    expect(await within(panel).findByText("Choose which account this money is sitting in")).toBeInTheDocument();
    const options = within(panel).getAllByRole("option").map((option) => option.textContent);
    expect(options).toEqual(["None", "Savings — Bank", "Visa — Bank"]);
    await user.selectOptions(within(panel).getByLabelText("Money is sitting in"), "8");
    await user.type(within(panel).getByLabelText("Amount"), "50");
    await user.click(within(panel).getByRole("button", { name: "Save contribution" }));
    await waitFor(() => expect(bridge.callsOf("create_project_contribution")).toMatchObject([{ project_id: 1, account_id: 8, amount_cents: 5000 }]));
    await waitFor(() => expect(screen.queryByRole("dialog")).not.toBeInTheDocument());
    await user.click(screen.getByRole("button", { name: "Delete contribution $123.45" }));
    const confirm = await screen.findByRole("alertdialog");
    expect(within(confirm).getByText("The goal's total goes down by this amount. Your account balance is not affected.")).toBeInTheDocument();
    await user.click(within(confirm).getByRole("button", { name: "Delete" }));
    await waitFor(() => expect(bridge.callsOf("delete_project_contribution")).toEqual([{ id: 40 }]));
  });
});

describe("the suggested split", () => {
  test("sums the fields, refuses a cent over the surplus, needs an account, then confirms every row", async () => {
    const user = userEvent.setup();
    const { bridge } = open({ get_suggested_allocation: SPLIT, confirm_project_allocations: [{}] });
    const card = await screen.findByRole("region", { name: "Suggested monthly split" });
    expect(within(card).getByText("$100.00 left unallocated")).toBeInTheDocument();
    const confirm = within(card).getByRole("button", { name: "Confirm split" });
    expect(confirm).toBeDisabled();
    expect(within(card).getByText("Pick the account holding this money to continue.")).toBeInTheDocument();
    const trip = within(card).getByLabelText("Amount for Trip");
    await user.clear(trip);
    await user.type(trip, "200.01");
    expect(await within(card).findByText("$0.01 over your available surplus. Lower an amount to continue.")).toBeInTheDocument();
    await user.selectOptions(within(card).getByLabelText("Where is this money sitting?"), "8");
    expect(confirm).toBeDisabled();
    await user.clear(trip);
    await user.type(trip, "0");
    expect(await within(card).findByText("$200.00 left unallocated")).toBeInTheDocument();
    expect(confirm).toBeEnabled();
    await user.click(confirm);
    await waitFor(() =>
      expect(bridge.callsOf("confirm_project_allocations")).toMatchObject([
        { allocations: [{ project_id: 1, account_id: 8, amount_cents: 30000 }, { project_id: 2, account_id: 8, amount_cents: 0 }] },
      ]),
    );
    expect(await screen.findByText("Earmarked across 1 goal. No money was moved.")).toBeInTheDocument();
  });

  test("with amounts hidden the split's fields show no digits", async () => {
    setValuesHidden(true);
    open({ get_suggested_allocation: SPLIT });
    const card = await screen.findByRole("region", { name: "Suggested monthly split" });
    const trip = within(card).getByLabelText("Amount for Trip");
    expect(trip).toHaveValue("•••.••");
    expect(trip).toHaveAccessibleDescription("Amount hidden");
  });

  test("a field beyond the largest amount is over, never rounded into range", async () => {
    const user = userEvent.setup();
    open({ get_suggested_allocation: SPLIT });
    const card = await screen.findByRole("region", { name: "Suggested monthly split" });
    await within(card).findByRole("option", { name: "Savings — Bank" });
    await user.selectOptions(within(card).getByLabelText("Where is this money sitting?"), "8");
    const car = within(card).getByLabelText("Amount for Car");
    await user.clear(car);
    await user.type(car, "99999999999999999");
    expect(within(card).getByRole("button", { name: "Confirm split" })).toBeDisabled();
  });

  test("a refused confirmation shows the core's message", async () => {
    const user = userEvent.setup();
    const { bridge } = open({ get_suggested_allocation: SPLIT });
    bridge.fail("confirm_project_allocations", { type: "validation", message: "Too much." });
    const card = await screen.findByRole("region", { name: "Suggested monthly split" });
    await within(card).findByRole("option", { name: "Savings — Bank" });
    await user.selectOptions(within(card).getByLabelText("Where is this money sitting?"), "8");
    await user.click(within(card).getByRole("button", { name: "Confirm split" }));
    expect(await screen.findByText("Nothing was saved. Too much.")).toBeInTheDocument();
  });

  test("skipping names the month; a skipped month shows again and clears the skip", async () => {
    const user = userEvent.setup();
    const { bridge } = open({ get_suggested_allocation: SPLIT, skip_suggested_allocation_for_month: "2026-12", clear_suggested_allocation_skip: null });
    const card = await screen.findByRole("region", { name: "Suggested monthly split" });
    bridge.on("get_suggested_allocation", { ...SPLIT, settlement: { settled_by: "skip", settled_month: "2026-12" } });
    await user.click(within(card).getByRole("button", { name: "Skip this month" }));
    expect(await screen.findByText("Skipped for December 2026. No money was earmarked.")).toBeInTheDocument();
    const settled = await screen.findByRole("region", { name: "You skipped this month's split" });
    expect(within(settled).getByText("Nothing was earmarked for December 2026, and no money was moved.")).toBeInTheDocument();
    expect(within(settled).getByText("Next suggested split: Jan 1, 2027")).toBeInTheDocument();
    bridge.on("get_suggested_allocation", SPLIT);
    await user.click(within(settled).getByRole("button", { name: "Show this month's split" }));
    await waitFor(() => expect(bridge.callsOf("clear_suggested_allocation_skip")).toHaveLength(1));
    expect(await screen.findByRole("region", { name: "Suggested monthly split" })).toBeInTheDocument();
  });

  test.each([
    [10000, "$100.00 of your monthly surplus is still unallocated."],
    [0, "That covered your whole monthly surplus."],
  ])("a confirmed month with %i left says so and can be adjusted", async (left, line) => {
    const user = userEvent.setup();
    open({
      get_suggested_allocation: {
        ...SPLIT,
        remaining_surplus_cents: left,
        settlement: { settled_by: "confirm", settled_month: "2026-12", settled_date: "2026-12-03", confirmed_total_cents: 40000, confirmed_project_count: 2 },
      },
    });
    const settled = await screen.findByRole("region", { name: "This month's split is set" });
    expect(within(settled).getByText("On Dec 3, 2026 you earmarked $400.00 across 2 goals. No money was moved between accounts.")).toBeInTheDocument();
    expect(within(settled).getByText(line)).toBeInTheDocument();
    expect(within(settled).getByText("Added a goal since then? Adjust the split to include it.")).toBeInTheDocument();
    await user.click(within(settled).getByRole("button", { name: "Adjust this month's split" }));
    expect(await screen.findByRole("region", { name: "Suggested monthly split" })).toBeInTheDocument();
  });
});

describe("advice on request", () => {
  const BEHIND = { get_project_pace: PACES, get_cloud_ai_premium: false };
  const ADVICE = { headline: "Trim takeout", body: "Move $50 a month from dining.", tone: "caution", project_name: "Car" };
  const expandCar = async (user: ReturnType<typeof userEvent.setup>) => user.click(await screen.findByRole("button", { name: "Show details for Car" }));

  test.each([
    ["neutral pace", { ...PACES[0], status: "neutral" as const }, "2027-06-01", 120000],
    ["good pace", { ...PACES[0], status: "good" as const }, "2027-06-01", 120000],
    ["no target date", PACES[0], null, 120000],
    ["nothing still needed", PACES[0], "2027-06-01", 500000],
  ])("no advice for a goal with %s", (_, pace, date, saved) => {
    const row = { project: { ...PROJECTS[0], target_date: date }, savedCents: saved, pace };
    expect(adviceArgs(row, "en", "2026-12-18")).toBeNull();
  });

  test("the request carries the goal's figures and the language", () => {
    expect(adviceArgs({ project: PROJECTS[0], savedCents: 120000, pace: PACES[0] }, "fr", "2026-12-18")).toEqual({
      project_name: "Car",
      remaining_cents: 380000,
      required_monthly_cents: 25000,
      actual_monthly_cents: 20000,
      months_to_target: 6,
      locale: "fr",
    });
  });

  test("without a provider or premium it points to Settings and asks nothing", async () => {
    const user = userEvent.setup();
    const { bridge } = open({ ...BEHIND, get_ai_config: { provider: "bedrock", configured: false } });
    await expandCar(user);
    const button = await screen.findByRole("button", { name: "What would get this back on track?" });
    await waitFor(() => expect(button).toBeEnabled());
    await user.click(button);
    const note = await screen.findByText(/Set up statement reading to get a suggestion here\./);
    expect(within(note).getByRole("link", { name: "Settings" })).toHaveAttribute("href", expect.stringContaining("/settings"));
    expect(bridge.callsOf("generate_project_advice")).toEqual([]);
  });

  test("a success shows the headline, the tone badge and the body, asked once", async () => {
    const user = userEvent.setup();
    const { bridge } = open({ ...BEHIND, get_ai_config: { provider: "openai", configured: true }, generate_project_advice: ADVICE });
    await expandCar(user);
    const button = await screen.findByRole("button", { name: "What would get this back on track?" });
    await waitFor(() => expect(button).toBeEnabled());
    await user.click(button);
    const panel = await screen.findByRole("region", { name: "Trim takeout" });
    expect(within(panel).getByText("Move $50 a month from dining.")).toBeInTheDocument();
    expect(within(panel).getByText("Car")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Hide details for Car" }));
    await expandCar(user);
    expect(await screen.findByRole("region", { name: "Trim takeout" })).toBeInTheDocument();
    expect(bridge.callsOf("generate_project_advice")).toHaveLength(1);
  });

  test.each([
    ["a retryable hosted-AI code", { type: "hosted_ai", code: "quota_exhausted", recoverable: true, message: "x" }, "You've used all of this month's Lodra Cloud AI requests.", true],
    ["a final hosted-AI code", { type: "hosted_ai", code: "validation", recoverable: false, message: "x" }, "Lodra couldn't send that request.", false],
    ["an unknown hosted-AI code", { type: "hosted_ai", code: "brand_new", message: "x" }, "isn't available right now", true],
    ["another failure", { type: "ai_service", message: "x" }, "The suggestion couldn't be generated.", true],
  ])("%s shows its message, with Try again only when it may help", async (_, failure, text, retry) => {
    const user = userEvent.setup();
    const { bridge } = open({ ...BEHIND, get_ai_config: { provider: "openai", configured: true }, get_cloud_ai_premium: true });
    bridge.fail("generate_project_advice", failure);
    await expandCar(user);
    const button = await screen.findByRole("button", { name: "What would get this back on track?" });
    await waitFor(() => expect(button).toBeEnabled());
    await user.click(button);
    const alert = await screen.findByText(new RegExp(text.replace(/[.?]/g, "\\$&")));
    expect(alert).toBeInTheDocument();
    const again = screen.queryByRole("button", { name: "Try again" });
    expect(again !== null).toBe(retry);
    expect(bridge.callsOf("generate_project_advice")).toHaveLength(1);
    if (again) {
      bridge.on("generate_project_advice", ADVICE);
      await user.click(again);
      expect(await screen.findByRole("region", { name: "Trim takeout" })).toBeInTheDocument();
      expect(bridge.callsOf("generate_project_advice")).toHaveLength(2);
    }
  });
});

describe("the picture tile", () => {
  test.each([
    ["project_image_unsupported_type", "projects.image.unsupportedType"],
    ["project_image_dimensions", "projects.image.dimensions"],
    ["project_id", "projects.image.projectUnavailable"],
    ["name", "projects.image.saveFailed"],
    [undefined, "projects.image.saveFailed"],
  ])("a refusal on %s reads %s", (field, key) => expect(imageErrorKey(field)).toBe(key));

  test("a picked file is checked, then stored; a refused one is told under its row", async () => {
    const user = userEvent.setup();
    const { bridge } = open({ "plugin:dialog|open": "/home/me/big.png", set_project_image: {} });
    bridge.fail("validate_project_image", { type: "validation", field: "project_image_too_large", message: "too large" });
    await user.click(await screen.findByRole("button", { name: "Add a picture for Car" }));
    expect(await screen.findByText("That image is larger than 4 MB. Pick a smaller one.")).toBeInTheDocument();
    expect(bridge.callsOf("set_project_image")).toEqual([]);
    bridge.on("validate_project_image", "image/png");
    await user.click(screen.getByRole("button", { name: "Add a picture for Car" }));
    await waitFor(() => expect(bridge.callsOf("set_project_image")).toEqual([{ project_id: 1, file_path: "/home/me/big.png" }]));
    await waitFor(() => expect(screen.queryByText("That image is larger than 4 MB. Pick a smaller one.")).not.toBeInTheDocument());
  });

  test("a project archived meanwhile says so", async () => {
    const user = userEvent.setup();
    const { bridge } = open({ "plugin:dialog|open": "/home/me/a.png", validate_project_image: "image/png" });
    bridge.fail("set_project_image", { type: "validation", field: "project_id", message: "Project not found" });
    await user.click(await screen.findByRole("button", { name: "Add a picture for Trip" }));
    expect(await screen.findByText("This project is no longer available.")).toBeInTheDocument();
  });

  test("a picture is removed from the menu after confirming", async () => {
    const user = userEvent.setup();
    const { bridge } = open({ get_project_thumbnails: [{ project_id: 2, mime_type: "image/png", image_base64: "AAAA" }], remove_project_image: null });
    expect(await screen.findByRole("button", { name: "Replace the picture of Trip" })).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Actions for Trip" }));
    await user.click(await screen.findByRole("menuitem", { name: "Remove image" }));
    const confirm = await screen.findByRole("alertdialog");
    expect(within(confirm).getByText("The project keeps its progress and history. Only the picture is removed.")).toBeInTheDocument();
    await user.click(within(confirm).getByRole("button", { name: "Remove image" }));
    await waitFor(() => expect(bridge.callsOf("remove_project_image")).toEqual([{ project_id: 2 }]));
  });
});
