// The AI and retirement screens of a signed-in account on the real program:
// the loopback sign-in service signs the program in, a fake hosted AI service
// says the account is premium, and a fake Bedrock stands for the person's own
// key. Project advice and the trends insight come from the hosted service,
// its refusals show their own messages with "Try again" only when trying
// again can help, and an unknown code reads as the service being unavailable;
// with the hosted service down, the own key answers. Retirement reads the
// birth date and country of the account's profile document: a Canadian with
// nothing saved gets the government pension from 65 and the automatic tax
// estimate; then a pension and a tax rate are saved, the tax rate cleared,
// and with the birth date cleared from the profile an age is asked and saved.
import { afterAll, afterEach, beforeAll, describe, expect, test } from "vitest";
import { ageFromBirthDate, CANADA_DEFAULT_PENSION_CENTS, resolvePensions, type RetirementSettings } from "../../web/src/models/retirement";
import type { RetirementInput } from "../../web/src/records";
import { FakeBedrock } from "./support/fake_bedrock";
import { FakeHostedAi, hostedFailure, hostedRefusal, hostedText, type HostedReply } from "./support/fake_hosted_ai";
import { Profile, waitFor, type LodraSession } from "./support/lodra";
import { expectedOutlook, saveSetting, seedRetirementProfile } from "./support/retirement";
import { currentMonth, monthBefore, reply, Screen } from "./support/screens";
import { SIGN_IN_SETUP_MS } from "./support/sign_in_port";
import { startSignedIn, type SignedIn } from "./support/signed_in";

const hosted = new FakeHostedAi();
const bedrock = new FakeBedrock("");
let signedIn: SignedIn;
let app: LodraSession;
let screen: Screen;
const { year } = currentMonth();
const call = <T = Record<string, unknown>>(command: string, args: Record<string, unknown> = {}) => reply<T>(app, command, args);

function isoDay(date: Date): string {
  return `${date.getFullYear()}-${String(date.getMonth() + 1).padStart(2, "0")}-${String(date.getDate()).padStart(2, "0")}`;
}

const GOALS = ["Roof", "Boat", "Trip", "Bike", "Deck"] as const;
const advice = (headline: string) => JSON.stringify({ headline, body: "It closes most of the gap.", tone: "caution" });

beforeAll(async () => {
  const profile = new Profile();
  profile.env.LODRA_E2E_HOSTED_AI_URL = await hosted.start();
  profile.env.LODRA_E2E_BEDROCK_URL = await bedrock.start();
  signedIn = await startSignedIn(profile);
  app = signedIn.app;
  screen = new Screen(app);
  await call("complete_onboarding");

  const { tfsa, group } = await seedRetirementProfile(call);
  const groceries = await call<{ id: number }>("create_budget_category", { group_id: group, name: "Groceries", target_cents: 50000 });
  for (const ago of [1, 2, 3]) {
    await call("create_expense", { merchant: "Market", amount_cents: 40000 + ago * 9000, budget_category_id: groceries.id, date: `${monthBefore(ago)}-10`, account_id: null });
  }

  // Goals three months out with almost nothing saved: each is behind its pace.
  const soon = new Date();
  soon.setMonth(soon.getMonth() + 3, 1);
  for (const name of GOALS) {
    const goal = await call<{ id: number }>("create_project", { name, target_cents: 900000, target_date: isoDay(soon), priority: null, icon: null, color: null });
    await call("create_project_contribution", { project_id: goal.id, account_id: tfsa, amount_cents: 100, date: isoDay(new Date()) });
  }
}, SIGN_IN_SETUP_MS);
afterEach(async (context) => {
  if (context.task.result?.state === "fail") await screen?.shot(`signed-in-failed-${context.task.name.slice(0, 40).replace(/\W+/g, "-")}`);
});
afterAll(async () => {
  await signedIn?.end();
  await hosted.close();
  await bedrock.close();
});

/** Whether the alert showing `message` offers the button named `retry`. */
function retryOffered(message: string, retry: string): Promise<boolean> {
  return waitFor(`the alert "${message}"`, async () => {
    const offered = await app.driver.executeScript<boolean | null>(
      `const [message, retry] = arguments;
       const alert = [...document.querySelectorAll("[role=alert]")].find((element) => element.textContent.includes(message));
       if (!alert) return null;
       return [...alert.querySelectorAll("button")].some((button) => button.textContent.trim() === retry);`,
      message,
      retry,
    );
    return offered === null ? undefined : { offered };
  }).then(({ offered }) => offered);
}

/** The last invoke the hosted service received carries the signed-in account's token and this operation. */
function expectLastInvoke(operation: string, mentions: string): void {
  const last = hosted.invokes.at(-1)!;
  expect(last.authorization.startsWith("Bearer ")).toBe(true);
  expect(signedIn.signIn.issued).toContain(last.authorization.slice("Bearer ".length));
  expect(last.body?.operation).toBe(operation);
  expect(JSON.stringify(last.body?.messages)).toContain(mentions);
}

describe("project advice from the hosted service", () => {
  test("the account is premium, so advice is offered without an own key", async () => {
    expect(await call("get_auth_session")).toMatchObject({ status: "LoggedIn" });
    expect(await call("get_cloud_ai_premium")).toBe(true);
    expect(await call("get_ai_config")).toMatchObject({ configured: false });
  });

  // Each goal asks once; a refusal shows its own message, and "Try again"
  // (offered only when trying again can help) gets the next answer.
  const cases: Array<{ goal: (typeof GOALS)[number]; first: HostedReply; message: string | null; retry: boolean }> = [
    { goal: "Roof", first: hostedText(advice("Put the tax refund in")), message: null, retry: false },
    { goal: "Boat", first: hostedRefusal(429, "quota_exhausted"), message: "You've used all of this month's Lodra Cloud AI requests.", retry: true },
    {
      goal: "Trip",
      first: hostedRefusal(400, "validation"),
      message: "Lodra couldn't send that request. Trying again unchanged won't help — the request itself was rejected.",
      retry: false,
    },
    { goal: "Bike", first: hostedFailure("model_on_fire"), message: "Lodra Cloud AI isn't available right now. Please try again shortly.", retry: true },
  ];
  test.each(cases)("$goal: first answer $first.status, retry offered: $retry", async ({ goal, first, message, retry }) => {
    await screen.open("/wealth/projects");
    await screen.click(`Show details for ${goal}`);
    const before = hosted.invokes.length;
    hosted.replies.push(first);
    await screen.click("What would get this back on track?");
    await waitFor("the hosted request", () => hosted.invokes.length === before + 1);
    expectLastInvoke("project_advice", goal);
    if (message === null) {
      await screen.waitForText("Put the tax refund in");
      await screen.waitForText("It closes most of the gap.");
      await screen.shot("projects-advice-hosted-light");
      return;
    }
    expect(await retryOffered(message, "Try again")).toBe(retry);
    expect(bedrock.converse).toHaveLength(0);
    if (!retry) return;
    hosted.replies.push(hostedText(advice(`Back on track for ${goal}`)));
    await screen.click("Try again");
    await screen.waitForText(`Back on track for ${goal}`);
    expect(hosted.invokes.length).toBe(before + 2);
  });
});

describe("the trends insight from the hosted service", () => {
  test("a refusal that can be tried again offers Retry, and the next answer is shown", async () => {
    const before = hosted.invokes.length;
    hosted.replies.push(hostedRefusal(429, "quota_exhausted"));
    await screen.open("/insights/trends");
    expect(await retryOffered("You've used all of this month's Lodra Cloud AI requests.", "Retry")).toBe(true);
    expect(hosted.invokes.length).toBe(before + 1);
    expectLastInvoke("trends_insight", "Groceries");
    hosted.replies.push(hostedText(JSON.stringify({ headline: "Groceries are easing", body: "Each month a little less.", tone: "positive" })));
    await screen.click("Retry");
    await screen.waitForText("Groceries are easing");
    await screen.waitForText("Each month a little less.");
    expect(hosted.invokes.length).toBe(before + 2);
    await screen.shot("trends-insight-hosted-light");
  });
});

describe("the own key when the hosted service cannot answer", () => {
  test("a premium account's advice comes from its own Bedrock key while the hosted service is down", async () => {
    await call("save_aws_credentials", { access_key: "AKIDE2E", secret_key: "e2e-secret", region: "us-east-1" });
    await screen.open("/wealth/projects");
    await screen.click("Show details for Deck");
    const before = hosted.invokes.length;
    hosted.replies.push(hostedRefusal(500, "hosted_unavailable"));
    bedrock.answers.push(advice("Move the deck a season later"));
    await screen.click("What would get this back on track?");
    await screen.waitForText("Move the deck a season later");
    expect(hosted.invokes.length).toBe(before + 1);
    expect(bedrock.converse).toHaveLength(1);
    expect(JSON.stringify(bedrock.converse[0].messages)).toContain("Deck");
  });
});

describe("retirement from the account's profile document", () => {
  const nothingSaved: RetirementSettings = {
    governmentPensionCents: null,
    employerPensionCents: null,
    employerPensionStartAge: null,
    taxRatePercent: null,
    ageOverride: null,
  };
  const birthDate = `${year - 41}-03-15`;
  const profileDocument = { first_name: "Ada", last_name: null, income_bracket: null, income_bracket_currency: null, country_code: "CA", subdivision_code: null };

  test("a Canadian with nothing saved gets the government pension from 65 and the automatic tax", async () => {
    await call("save_user_profile", { ...profileDocument, birth_date: birthDate });
    expect(await call("get_retirement_pension_cents")).toBeNull();
    expect(await call("get_retirement_pension_tax_rate_percent")).toBeNull();
    expect(await call("get_retirement_age_override")).toBeNull();

    await screen.open("/insights/retirement");
    const age = ageFromBirthDate(birthDate, new Date())!;
    await screen.waitForText(`Age ${age}, from your profile.`);
    await screen.waitForText("Prefilled using published Government of Canada average CPP + maximum OAS figures");
    await screen.waitForText("Counted from age 65.");
    await screen.waitForText("Auto-estimated");
    const pensions = resolvePensions(nothingSaved, "CA");
    expect(pensions.governmentCents).toBe(CANADA_DEFAULT_PENSION_CENTS);
    const input = await call<RetirementInput>("get_retirement_input");
    await screen.waitForText(expectedOutlook(input, age, pensions).headline);
    await screen.shot("retirement-signed-in-light");
  });

  test("a pension, a tax rate and an age are saved, and the tax rate and birth date cleared", async () => {
    const input = await call<RetirementInput>("get_retirement_input");
    const age = ageFromBirthDate(birthDate, new Date())!;
    await saveSetting(screen, "Government pension, a year", "12000");
    await waitFor("the pension saved", async () => (await call<number | null>("get_retirement_pension_cents")) === 1200000);
    await screen.waitForNoText("Prefilled using published Government of Canada");
    const ownPension = { ...nothingSaved, governmentPensionCents: 1200000 };
    await screen.waitForText(expectedOutlook(input, age, resolvePensions(ownPension, "CA")).headline);

    await saveSetting(screen, "Tax rate on retirement income", "15");
    await waitFor("the tax rate saved", async () => (await call<number | null>("get_retirement_pension_tax_rate_percent")) === 15);
    await screen.waitForNoText("Auto-estimated");
    await screen.waitForText(expectedOutlook(input, age, resolvePensions({ ...ownPension, taxRatePercent: 15 }, "CA")).headline);
    await (await screen.control(await useEstimateLabel())).click();
    await waitFor("the tax rate cleared", async () => (await call<number | null>("get_retirement_pension_tax_rate_percent")) === null);
    // A Canadian without a rate goes back to the estimate, not to no tax.
    await screen.waitForText("Auto-estimated");
    await screen.waitForNoText("No tax applied");

    // Without a birth date in the profile the age is asked for and kept here.
    await call("save_user_profile", { ...profileDocument, birth_date: null });
    await screen.open("/insights/retirement");
    await screen.waitForText("Set your age to see your retirement outlook");
    await saveSetting(screen, "Your age", "45");
    await waitFor("the age saved", async () => (await call<number | null>("get_retirement_age_override")) === 45);
    await screen.waitForText(expectedOutlook(input, 45, resolvePensions({ ...ownPension, ageOverride: 45 }, "CA")).headline);
    await screen.waitForText("Counted from age 65.");
    await screen.shot("retirement-signed-in-age-light");
  });
});

/** The label of the button that clears the saved tax rate ("Use our estimate (n%)"). */
async function useEstimateLabel(): Promise<string> {
  return waitFor("the estimate button", () =>
    app.driver.executeScript<string | null>(
      `return [...document.querySelectorAll("button")].map((button) => button.textContent.trim()).find((text) => text.startsWith("Use our estimate")) ?? null;`,
    ),
  );
}
