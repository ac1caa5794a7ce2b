// First-run set-up on the real program: a new profile lands on "/onboarding";
// steps 2 to 4 add an account, an asset and an income source, and Finish
// lands on Today. A second profile takes the starter budget with one target
// changed, which the core stores and which ends set-up.
import { afterAll, afterEach, beforeAll, describe, expect, test } from "vitest";
import { LodraSession, waitFor } from "./support/lodra";
import { Screen } from "./support/screens";
import { passPicker } from "./support/seed";

let app: LodraSession;
let page: Screen;

beforeAll(async () => {
  app = await LodraSession.start();
  page = new Screen(app);
  await passPicker(page);
});
afterEach(async (context) => {
  if (context.task.result?.state === "fail") await page.shot(`onboarding-failed-${context.task.name.slice(0, 40).replace(/\W+/g, "-")}`);
});
afterAll(async () => app?.stop());

describe("set-up", () => {
  test("a new profile lands on set-up; steps 2 to 4 add what they offer and Finish lands on Today", async () => {
    await page.go("/", "/onboarding");
    await page.waitForText("Let's get your money in one place");
    await page.waitForText("Use this budget");
    await page.shot("onboarding-step1-light");
    await page.theme("dark");
    await page.shot("onboarding-step1-dark");
    await page.theme("light");

    await page.click("Next");
    await page.waitForText("Add your accounts");
    expect(await app.driver.executeScript("return document.activeElement.textContent")).toBe("Add your accounts");
    await page.click("Add an account");
    await page.waitForText("Account name is required");
    await page.type("Name", "Everyday");
    await page.type("Institution", "Desjardins");
    await page.select("Type", "savings");
    await page.click("Add an account");
    await waitFor("the account", async () => {
      const accounts = await page.call<Array<{ name: string; account_type: string; currency: string }>>("get_accounts");
      return accounts.some((a) => a.name === "Everyday" && a.account_type === "savings" && a.currency === "CAD");
    });
    await page.waitForText("Everyday · Desjardins");

    await page.click("Next");
    await page.waitForText("Add what you own");
    await page.type("Name", "Cottage");
    await page.type("What it's worth", "250000");
    await page.click("Add an asset");
    await waitFor("the asset", async () =>
      (await page.call<Array<{ name: string; value_cents: number }>>("get_assets")).some((a) => a.name === "Cottage" && a.value_cents === 25_000_000),
    );

    await page.click("Next");
    await page.waitForText("Where your money comes from");
    await page.type("Name", "Acme payroll");
    await page.click("Add Source");
    await waitFor("the source", async () =>
      (await page.call<Array<{ name: string; income_type: string }>>("get_income_sources")).some((s) => s.name === "Acme payroll" && s.income_type === "employment"),
    );
    await page.shot("onboarding-step4-light");

    await page.click("Next");
    await page.waitForText("Read a statement");
    await page.click("Finish");
    await page.waitForPath("/");
    expect(await page.call("check_onboarding_status")).toEqual({ needs_onboarding: false, setup_incomplete: true });
  });

  test("a second profile takes the starter budget with one target changed", async () => {
    const created = await page.call<{ id: string }>("create_dataset");
    await page.call("select_dataset", { dataset_id: created.id });
    await page.call("mark_picker_passed");
    await app.driver.navigate().to("lodra-app://localhost/");
    await app.waitForBridge();
    await page.waitForPath("/onboarding");
    const templates = await page.call<Array<{ id: string }>>("list_system_templates");
    const detail = await page.call<{ groups: Array<{ name: string; categories: Array<{ name: string; target_cents: number | null }> }> }>(
      "get_system_template_detail",
      { template_id: templates[0].id },
    );
    const group = detail.groups[0];
    const category = group.categories[0];
    await page.type(`Monthly target for ${category.name}`, "123.45");
    await page.click("Use this budget");
    await page.waitForPath("/");
    await page.waitForText(`Added ${detail.groups.length} groups`);
    const groups = await page.call<Array<{ id: number; name: string }>>("get_budget_groups");
    const stored = groups.find((g) => g.name === group.name)!;
    const categories = await page.call<Array<{ name: string; target_cents: number }>>("get_budget_categories", { group_id: stored.id });
    expect(categories.find((c) => c.name === category.name)?.target_cents).toBe(12345);
    const untouched = group.categories[1];
    if (untouched) expect(categories.find((c) => c.name === untouched.name)?.target_cents).toBe(untouched.target_cents ?? 0);
    expect((await page.call<{ needs_onboarding: boolean }>("check_onboarding_status")).needs_onboarding).toBe(false);
  });
});
