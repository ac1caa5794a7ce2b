// The projection on the real program: a profile holding only a chequing
// account of 1,000.00 and no history projects a flat 1,000.00 every month
// with the growth-only caution; screenshots light, dark and French.
import { afterAll, beforeAll, expect, test } from "vitest";
import { LodraSession } from "./support/lodra";
import { money, reply, Screen } from "./support/screens";

let app: LodraSession;
let screen: Screen;
const call = <T = Record<string, unknown>>(command: string, args: Record<string, unknown> = {}) => reply<T>(app, command, args);

beforeAll(async () => {
  app = await LodraSession.start();
  screen = new Screen(app);
  await app.waitForBridge();
  await call("mark_picker_passed");
  const account = await call<{ id: number }>("create_account", { name: "Chequing", institution: "Bank", account_type: "chequing", currency: "CAD" });
  await call("update_account_balance", { id: account.id, balance_cents: 100000 });
  await call("complete_onboarding");
});
afterAll(async () => app?.stop());

test("only chequing 1,000.00 stays flat, with the caution", async () => {
  const input = await call<{ account_balances: Array<{ total_cents: number }> }>("get_projection_input");
  expect(input.account_balances).toEqual([{ account_type: "chequing", total_cents: 100000 }]);
  await screen.open("/insights/projection");
  await screen.waitForText("No income or expense history — projection based on asset growth only.");
  for (const [label, months] of [["5Y", 60], ["20Y", 240], ["6M", 6]] as const) {
    await screen.click(label);
    const cells = await app.driver.executeScript<string[]>(
      `const table = [...document.querySelectorAll("table")].find((t) => t.caption?.textContent === "Projected net worth month by month");
       return table ? [...table.querySelectorAll("tbody tr td:nth-child(2)")].map((cell) => cell.textContent) : [];`,
    );
    expect(cells).toHaveLength(months + 1);
    expect(new Set(cells)).toEqual(new Set([money(100000)]));
  }
  await screen.cardShows("Projected Net Worth", [money(100000)]);
  await screen.cardShows("Assumed yearly growth", ["+7.0%", "+3.9%", "-15.0%", "0.0%"]);
  await screen.cardShows("Assumed cash flow", ["No income history", "No spending history"]);
  await screen.click("5Y");
  await screen.shot("projection-light");
  await screen.open("/insights/projection", { theme: "dark" });
  await screen.waitForText("Assumed yearly growth");
  await screen.shot("projection-dark");
  await screen.open("/insights/projection", { theme: "light", "lodra:language": "fr" });
  await screen.waitForText("Croissance annuelle supposée");
  await screen.shot("projection-fr");
  await screen.open("/insights/projection", { "lodra:language": "en" });
});
