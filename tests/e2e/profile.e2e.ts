// The profile screen on the real program, signed in against the loopback
// sign-in fake: the form saves, a country then its region, a refusal under
// its field, and a picture chosen through the real GTK file dialog (answered
// with xdotool); a cancelled dialog changes nothing.
import fs from "node:fs";
import path from "node:path";
import { afterAll, afterEach, beforeAll, describe, expect, test } from "vitest";
import { Profile, type LodraSession } from "./support/lodra";
import { Screen } from "./support/screens";
import { throughFileDialog } from "./support/file_dialog";
import { SIGN_IN_SETUP_MS } from "./support/sign_in_port";
import { startSignedIn, type SignedIn } from "./support/signed_in";

let signedIn: SignedIn;
let app: LodraSession;
let page: Screen;
let picture: string;

type UserProfile = Record<string, string | null>;

beforeAll(async () => {
  const profile = new Profile();
  picture = path.join(profile.root, "me.png");
  // A 1×1 PNG is enough: the program checks and re-encodes what it is given.
  fs.writeFileSync(picture, Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==", "base64"));
  signedIn = await startSignedIn(profile);
  app = signedIn.app;
  page = new Screen(app);
}, SIGN_IN_SETUP_MS);
afterEach(async (context) => {
  if (context.task.result?.state === "fail") await page.shot(`profile-failed-${context.task.name.slice(0, 40).replace(/\W+/g, "-")}`);
});
afterAll(async () => signedIn?.end());

describe("profile", () => {
  test("the form saves names, a country and then its region", async () => {
    await page.go("/profile");
    await page.waitForText("ada@example.com");
    await page.type("First name", " Ada ");
    await page.type("Last name", "Lovelace");
    await page.select("Country", "CA");
    await page.waitForText("State, province, or region");
    await page.select("State, province, or region", "CA-QC");
    await page.click("Save");
    await page.waitForText("Changes saved successfully");
    const saved = await page.call<UserProfile>("get_user_profile");
    expect(saved).toMatchObject({ first_name: "Ada", last_name: "Lovelace", country_code: "CA", subdivision_code: "CA-QC", birth_date: null });
    await page.shot("profile-light");
    await page.theme("dark");
    await page.shot("profile-dark");
    await page.theme("light");
  });

  test("another country clears the region; a date of birth under 18 is refused under its field", async () => {
    await page.select("Country", "AQ");
    await page.waitForNoText("State, province, or region");
    const youngest = new Date().getFullYear() - 18;
    await page.select("Date of birth — year", String(youngest));
    await page.select("Date of birth — month", "12");
    await page.select("Date of birth — day", "31");
    await page.click("Save");
    await page.waitForText("You must be at least 18 years old");
    expect(await page.call<UserProfile>("get_user_profile")).toMatchObject({ country_code: "CA", subdivision_code: "CA-QC" });
    await page.click("Clear date of birth");
    await page.click("Save");
    await page.waitForText("Changes saved successfully");
    expect(await page.call<UserProfile>("get_user_profile")).toMatchObject({ country_code: "AQ", subdivision_code: null, birth_date: null });
  });

  test("a picture through the real file dialog; a cancelled dialog changes nothing", async () => {
    await page.go("/profile");
    expect(await page.call("get_user_avatar")).toBeNull();
    await throughFileDialog(app, () => page.click("Add a picture"), "cancel");
    await page.waitForText("Add a picture");
    expect(await page.call("get_user_avatar")).toBeNull();

    await throughFileDialog(app, () => page.click("Add a picture"), { path: picture });
    await page.waitForText("Replace picture");
    const avatar = await page.call<{ mime_type: string }>("get_user_avatar");
    expect(avatar.mime_type).toMatch(/^image\//);
    await page.shot("profile-with-picture-light");
  });
});
