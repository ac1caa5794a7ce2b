import { waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, test } from "vitest";
import { CommandError } from "../../errors";
import type { UserProfile } from "../../records";
import { renderApp, screen } from "../../test/renderApp";
import { birthYears, fieldOfError, pictureErrorKey, savedFieldsOf, sortPlaces } from "./profileForm";

const PROFILE: UserProfile = {
  schema_version: 1,
  cognito_sub: "sub-1",
  first_name: "Ada",
  last_name: null,
  birth_date: "1990-02-03",
  income_bracket: null,
  income_bracket_currency: null,
  country_code: "CA",
  subdivision_code: "QC",
  created_at: "",
  updated_at: "",
};

const COUNTRIES = [
  { code: "CA", name_en: "Canada", name_fr: "Canada" },
  { code: "DE", name_en: "Germany", name_fr: "Allemagne" },
  { code: "MC", name_en: "Monaco", name_fr: null },
];

function profileScreen(replies: Record<string, unknown> = {}) {
  return renderApp("/profile", {
    get_active_profile: { dataset_id: "cloud-1", kind: "cloud-linked", label: "Cloud", is_signed_in: true },
    get_auth_session: { status: "LoggedIn", email: "ada@example.com", name: "Ada" },
    get_user_profile: PROFILE,
    get_user_avatar: null,
    get_cloud_ai_premium: false,
    get_countries: COUNTRIES,
    get_subdivisions: ({ country_code }: Record<string, unknown>) =>
      country_code === "CA" ? [{ code: "QC", name_en: "Quebec", name_fr: "Québec" }, { code: "ON", name_en: "Ontario", name_fr: null }] : [],
    save_user_profile: PROFILE,
    ...replies,
  });
}

describe("profile form rules", () => {
  test("a save trims every field and sends empty ones as null", () => {
    expect(
      savedFieldsOf({
        first_name: "  Ada ",
        last_name: "   ",
        birth_date: "",
        income_bracket: "50k_99k",
        income_bracket_currency: "",
        country_code: "CA",
        subdivision_code: "",
      }),
    ).toEqual({
      first_name: "Ada",
      last_name: null,
      birth_date: null,
      income_bracket: "50k_99k",
      income_bracket_currency: null,
      country_code: "CA",
      subdivision_code: null,
    });
  });

  test.each([
    ["validation", "birth_date", "birth_date"],
    ["validation", "subdivision_code", "subdivision_code"],
    ["validation", "overrides", null],
    ["database", "country_code", null],
  ])("a %s error on %s goes under %s", (type, field, expected) => {
    expect(fieldOfError(new CommandError({ type, field, message: "no" }))).toBe(expected);
  });

  test.each([
    ["project_image_unsupported_type", "profile.avatar.unsupportedType"],
    ["project_image_empty", "profile.avatar.empty"],
    ["project_image_too_large", "profile.avatar.tooLarge"],
    ["project_image_unreadable", "profile.avatar.unreadable"],
    ["project_image_content_mismatch", "profile.avatar.contentMismatch"],
    ["project_image_dimensions", "profile.avatar.dimensions"],
    ["user_avatar_unprocessable", "profile.avatar.unprocessable"],
    ["something_else", "profile.avatar.saveFailed"],
  ])("picture refusal %s says %s", (field, key) => {
    expect(pictureErrorKey(new CommandError({ type: "validation", field, message: "" }))).toBe(key);
  });

  test("birth years run from 18 to 120 years ago", () => {
    const years = birthYears(new Date(2026, 5, 1));
    expect(years[0]).toBe(2008);
    expect(years.at(-1)).toBe(1906);
  });

  test("countries sort by the language's names, French falling back to English", () => {
    expect(sortPlaces(COUNTRIES, "fr").map((place) => place.code)).toEqual(["DE", "CA", "MC"]);
    expect(sortPlaces(COUNTRIES, "en").map((place) => place.code)).toEqual(["CA", "DE", "MC"]);
  });
});

describe("profile screen", () => {
  test("signed in: the form is prefilled and a save sends the seven fields", async () => {
    const user = userEvent.setup();
    const { bridge } = profileScreen();
    expect(await screen.findByText("ada@example.com")).toBeInTheDocument();
    const first = await screen.findByRole("textbox", { name: "First name" });
    await waitFor(() => expect(first).toHaveValue("Ada"));
    expect(await screen.findByRole("combobox", { name: "State, province, or region" })).toHaveValue("QC");
    await user.clear(first);
    await user.type(first, " Ada  ");
    await user.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() =>
      expect(bridge.callsOf("save_user_profile")).toEqual([
        {
          first_name: "Ada",
          last_name: null,
          birth_date: "1990-02-03",
          income_bracket: null,
          income_bracket_currency: null,
          country_code: "CA",
          subdivision_code: "QC",
        },
      ]),
    );
    expect(await screen.findByText("Changes saved successfully")).toBeInTheDocument();
  });

  test("choosing a country clears the region, and a country without regions hides the field", async () => {
    const user = userEvent.setup();
    const { bridge } = profileScreen();
    const country = await screen.findByRole("combobox", { name: "Country" });
    await waitFor(() => expect(country).toHaveValue("CA"));
    await user.selectOptions(country, "DE");
    await waitFor(() => expect(screen.queryByRole("combobox", { name: "State, province, or region" })).not.toBeInTheDocument());
    await user.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(bridge.callsOf("save_user_profile")[0]).toMatchObject({ country_code: "DE", subdivision_code: null }));
  });

  test("a bracket without a currency shows the hint; a refusal naming a field shows under it", async () => {
    const user = userEvent.setup();
    const { bridge } = profileScreen();
    bridge.fail("save_user_profile", { type: "validation", field: "income_bracket", message: "Invalid income bracket: x" });
    await user.selectOptions(await screen.findByRole("combobox", { name: "Approximate yearly income" }), "50k_99k");
    expect(screen.getByText("Pick the currency this range is in so Lodra reads the scale correctly.")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Save" }));
    expect(await screen.findByText("Invalid income bracket: x")).toBeInTheDocument();
    expect(screen.getByRole("combobox", { name: "Approximate yearly income" })).toHaveValue("50k_99k");
  });

  test("a picture goes through the file dialog, the check and the store; a cancelled dialog changes nothing", async () => {
    const user = userEvent.setup();
    const { bridge } = profileScreen({
      "plugin:dialog|open": null,
      validate_project_image: "/home/ada/me.png",
      set_user_avatar: { mime_type: "image/png", image_base64: "iVBORw0KGgo=" },
    });
    await user.click(await screen.findByRole("button", { name: "Add a picture" }));
    await waitFor(() => expect(bridge.callsOf("plugin:dialog|open")).toHaveLength(1));
    expect(bridge.callsOf("validate_project_image")).toEqual([]);
    bridge.on("plugin:dialog|open", "/home/ada/me.png");
    await user.click(screen.getByRole("button", { name: "Add a picture" }));
    expect(await screen.findByRole("img", { name: "Your profile picture" })).toBeInTheDocument();
    expect(bridge.callsOf("set_user_avatar")).toEqual([{ file_path: "/home/ada/me.png" }]);
    expect(screen.getByRole("button", { name: "Replace picture" })).toBeInTheDocument();
  });

  test("without the separate check in the core, the store's own checks decide", async () => {
    const user = userEvent.setup();
    const { bridge } = profileScreen({
      "plugin:dialog|open": "/home/ada/me.png",
      set_user_avatar: { mime_type: "image/png", image_base64: "iVBORw0KGgo=" },
    });
    await user.click(await screen.findByRole("button", { name: "Add a picture" }));
    expect(await screen.findByRole("img", { name: "Your profile picture" })).toBeInTheDocument();
    expect(bridge.callsOf("validate_project_image")).toHaveLength(1);
    expect(bridge.callsOf("set_user_avatar")).toEqual([{ file_path: "/home/ada/me.png" }]);
  });

  test("a refused picture says why under the control", async () => {
    const user = userEvent.setup();
    const { bridge } = profileScreen({ "plugin:dialog|open": "/tmp/big.jpg" });
    bridge.fail("validate_project_image", { type: "validation", field: "project_image_too_large", message: "too large" });
    await user.click(await screen.findByRole("button", { name: "Add a picture" }));
    expect(await screen.findByText("That picture is larger than 4 MB. Pick a smaller one.")).toBeInTheDocument();
    expect(bridge.callsOf("set_user_avatar")).toEqual([]);
  });

  test.each([
    ["SessionExpired", "cloud-linked", "Session expired — sign in again"],
    ["LoggedOut", "cloud-linked", "Sign in with Lodra Cloud"],
  ])("session %s on a %s profile offers %s", async (status, kind, action) => {
    const user = userEvent.setup();
    const { bridge } = profileScreen({
      get_auth_session: { status },
      get_active_profile: { dataset_id: "x", kind, label: "P", is_signed_in: false },
      start_login: null,
    });
    expect(await screen.findByText("Sign in to see your profile")).toBeInTheDocument();
    await user.click(await screen.findByRole("button", { name: action }));
    await waitFor(() => expect(bridge.callsOf("start_login")).toEqual([{ intent: { kind: "Login" }, entry: "SignIn" }]));
  });

  test("a local profile offers to switch profile instead", async () => {
    profileScreen({ get_auth_session: { status: "LoggedOut" }, get_active_profile: { dataset_id: "default", kind: "local", label: "P", is_signed_in: false } });
    expect(await screen.findByRole("link", { name: "Switch profile" })).toHaveAttribute("href", "/picker?from=switch");
  });
});
