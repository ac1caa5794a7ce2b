// The profile form: names, date of birth, income range and its currency,
// country and region. Every field is optional; a refusal that names a field
// is shown under it with the core's message, anything else as a toast.
import { useQuery } from "@tanstack/react-query";
import { Controller, useForm, useWatch } from "react-hook-form";
import { useTranslation } from "react-i18next";
import { toast } from "sonner";
import { CONTROL_CLASS, FormField, PRIMARY_BUTTON } from "../../components/FormField";
import type { UserProfile } from "../../records";
import { useSaveUserProfile, userProfileQueries } from "../../queries/userProfile";
import { BRACKET_CURRENCIES, INCOME_BRACKETS } from "../choices";
import { ChoiceOptions } from "../ChoiceOptions";
import { BirthDateField } from "./BirthDateField";
import { fieldOfError, formValuesOf, placeName, savedFieldsOf, sortPlaces, type ProfileFormValues } from "./profileForm";

export function ProfileForm({ profile }: { profile: UserProfile | null }) {
  const { t, i18n } = useTranslation();
  const form = useForm<ProfileFormValues>({ values: formValuesOf(profile) });
  const { errors } = form.formState;
  const country = useWatch({ control: form.control, name: "country_code" });
  const bracket = useWatch({ control: form.control, name: "income_bracket" });
  const currency = useWatch({ control: form.control, name: "income_bracket_currency" });
  const countries = useQuery(userProfileQueries.countries());
  const subdivisions = useQuery({ ...userProfileQueries.subdivisions(country), enabled: country !== "" });
  const regions = country !== "" ? (subdivisions.data ?? []) : [];

  const save = useSaveUserProfile({
    onSuccess: () => toast.success(t("toast.saveSuccess")),
    onError: (error) => {
      const field = fieldOfError(error);
      if (field) form.setError(field, { message: error.message });
      else toast.error(t("toast.saveFailed"));
    },
  });

  const busy = save.isPending;
  return (
    <form noValidate onSubmit={form.handleSubmit((values) => save.mutate(savedFieldsOf(values)))} className="max-w-xl space-y-4">
      <div className="grid gap-4 sm:grid-cols-2">
        <FormField label={t("profile.firstName")} error={errors.first_name?.message}>
          {(control) => <input {...control} disabled={busy} autoComplete="given-name" className={CONTROL_CLASS} {...form.register("first_name")} />}
        </FormField>
        <FormField label={t("profile.lastName")} error={errors.last_name?.message}>
          {(control) => <input {...control} disabled={busy} autoComplete="family-name" className={CONTROL_CLASS} {...form.register("last_name")} />}
        </FormField>
      </div>
      <Controller
        control={form.control}
        name="birth_date"
        render={({ field }) => <BirthDateField value={field.value} onChange={field.onChange} error={errors.birth_date?.message} disabled={busy} />}
      />
      <div className="grid gap-4 sm:grid-cols-2">
        <FormField label={t("profile.incomeBracket")} error={errors.income_bracket?.message}>
          {(control) => (
            <select {...control} disabled={busy} className={CONTROL_CLASS} {...form.register("income_bracket")}>
              <option value="">{t("profile.incomeBracketUnset")}</option>
              <ChoiceOptions list={INCOME_BRACKETS} />
            </select>
          )}
        </FormField>
        <FormField
          label={t("profile.incomeBracketCurrency")}
          error={errors.income_bracket_currency?.message}
          hint={bracket !== "" && currency === "" ? t("profile.incomeBracketCurrencyRequired") : undefined}
        >
          {(control) => (
            <select {...control} disabled={busy} className={CONTROL_CLASS} {...form.register("income_bracket_currency")}>
              <option value="">{t("profile.incomeBracketCurrencyUnset")}</option>
              {BRACKET_CURRENCIES.map((code) => (
                <option key={code} value={code}>
                  {code}
                </option>
              ))}
            </select>
          )}
        </FormField>
      </div>
      <div className="grid gap-4 sm:grid-cols-2">
        <FormField label={t("profile.country")} error={errors.country_code?.message}>
          {(control) => (
            <select
              {...control}
              disabled={busy}
              className={CONTROL_CLASS}
              {...form.register("country_code", { onChange: () => form.setValue("subdivision_code", "") })}
            >
              <option value="">{t("profile.countryUnset")}</option>
              {sortPlaces(countries.data ?? [], i18n.language).map((place) => (
                <option key={place.code} value={place.code}>
                  {placeName(place, i18n.language)}
                </option>
              ))}
            </select>
          )}
        </FormField>
        {regions.length > 0 && (
          <FormField label={t("profile.subdivision")} error={errors.subdivision_code?.message}>
            {(control) => (
              <select {...control} disabled={busy} className={CONTROL_CLASS} {...form.register("subdivision_code")}>
                <option value="">{t("profile.subdivisionUnset")}</option>
                {sortPlaces(regions, i18n.language).map((place) => (
                  <option key={place.code} value={place.code}>
                    {placeName(place, i18n.language)}
                  </option>
                ))}
              </select>
            )}
          </FormField>
        )}
      </div>
      {errors.subdivision_code && regions.length === 0 && (
        <p role="alert" className="text-caption text-over-ink">
          {errors.subdivision_code.message}
        </p>
      )}
      <button type="submit" disabled={busy} className={PRIMARY_BUTTON}>
        {busy ? t("profile.saving") : t("common.save")}
      </button>
    </form>
  );
}
