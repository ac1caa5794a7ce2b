// Reading statements: which AI service reads them, its credentials (saved to
// the system keyring by the core, which tests them first), a connection test
// and removing the saved key. Every button waits while one of them runs.
import { useIsMutating, useQuery } from "@tanstack/react-query";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { QueryState } from "../../components/Card";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { CONTROL_CLASS, FormField, PRIMARY_BUTTON, SECONDARY_BUTTON } from "../../components/FormField";
import type { AiConfig } from "../../records";
import {
  settingsQueries,
  useClearAiCredentials,
  useSaveAwsCredentials,
  useSaveOpenAiCredentials,
  useTestAiConnection,
} from "../../queries/settings";
import {
  canSave,
  DEFAULT_REGION,
  missingFields,
  PROVIDER_NAMES,
  providerName,
  providerOf,
  saveFailure,
  testFailureText,
  type CredentialField,
  type CredentialFields,
  type Provider,
} from "./readingForm";
import { SectionIntro, SettingsGroup, SettingsRow } from "./SettingsParts";

const SCOPE = "settings-ai";
const MASKED = "••••••••••••";
const PROVIDERS: ReadonlyArray<{ value: Provider; descriptionKey: string }> = [
  { value: "bedrock", descriptionKey: "settings.providerBedrockDescription" },
  { value: "openai", descriptionKey: "settings.providerOpenaiDescription" },
];

/** What the last action of the section said: a confirmation, or a failure with optional details. */
type Outcome = { kind: "done" | "failed"; message: string; details?: string } | null;

export function ReadingSection() {
  const { t } = useTranslation();
  const config = useQuery(settingsQueries.aiConfig());
  return (
    <>
      <SectionIntro title={t("settings.readingTitle")} description={t("settings.readingDescription")} />
      <SettingsGroup title={t("settings.sectionService")}>
        <div className="p-card-pad">
          <QueryState query={config} lines={4}>
            {(saved) => <ServiceSettings saved={saved} />}
          </QueryState>
        </div>
      </SettingsGroup>
      <SettingsGroup title={t("settings.sectionWhatGetsSent")}>
        <SettingsRow title={t("settings.whatGetsSentTitle")} description={t("settings.whatGetsSentBody")} />
        <SettingsRow title={t("settings.rememberMerchantsTitle")} description={t("settings.rememberMerchantsBody")} />
        <SettingsRow title={t("settings.readingReassuranceTitle")} description={t("settings.readingReassuranceBody")} />
      </SettingsGroup>
    </>
  );
}

function ServiceSettings({ saved }: { saved: AiConfig }) {
  const { t } = useTranslation();
  const [provider, setProvider] = useState<Provider>(providerOf(saved.provider));
  const [outcome, setOutcome] = useState<Outcome>(null);
  const [tested, setTested] = useState(false);
  const busy = useIsMutating({ mutationKey: [SCOPE] }) > 0;
  const savedProvider = providerOf(saved.provider);

  const test = useTestAiConnection({
    scope: SCOPE,
    onSuccess: (reply) => {
      setTested(true);
      setOutcome({ kind: "done", message: t("settings.testSuccess", { provider: providerName(reply.provider) }) });
    },
    onError: (error) => {
      setTested(false);
      setOutcome({ kind: "failed", message: testFailureText(error, t) });
    },
  });

  return (
    <div className="space-y-5">
      <ProviderChoice value={provider} onChange={setProvider} disabled={busy} />
      {saved.configured && (
        <div className="flex flex-wrap items-center justify-between gap-3 rounded-lg border border-line p-3">
          <div>
            <p className="text-label text-ink">{t("settings.connectionTitle")}</p>
            <p className="text-caption text-ink-dim">
              {tested ? t("settings.connectionChecked") : t("settings.connectionUnchecked", { provider: PROVIDER_NAMES[savedProvider] })}
            </p>
          </div>
          <button type="button" className={SECONDARY_BUTTON} disabled={busy} onClick={() => test.mutate()}>
            {test.isPending ? t("settings.testing") : t("settings.testAgain")}
          </button>
        </div>
      )}
      <OutcomeMessage outcome={outcome} />
      <CredentialsForm provider={provider} saved={saved} busy={busy} onOutcome={setOutcome} />
      {saved.configured && <RemoveKey busy={busy} onOutcome={setOutcome} />}
    </div>
  );
}

function ProviderChoice({ value, onChange, disabled }: { value: Provider; onChange: (value: Provider) => void; disabled: boolean }) {
  const { t } = useTranslation();
  return (
    <fieldset className="space-y-2" disabled={disabled}>
      <legend className="mb-1 text-label text-ink">{t("settings.providerLegend")}</legend>
      <p className="text-caption text-ink-dim">{t("settings.providerDescription")}</p>
      <div className="grid gap-2 sm:grid-cols-2">
        {PROVIDERS.map((option) => (
          <label
            key={option.value}
            className={`flex cursor-pointer gap-2 rounded-lg border p-3 has-[:focus-visible]:outline has-[:focus-visible]:outline-2 has-[:focus-visible]:outline-brand ${
              value === option.value ? "border-brand bg-brand-soft" : "border-line hover:bg-hover"
            }`}
          >
            <input
              type="radio"
              name="ai-provider"
              value={option.value}
              checked={value === option.value}
              onChange={() => onChange(option.value)}
              className="mt-1 accent-brand"
            />
            <span>
              <span className="block text-label text-ink">{PROVIDER_NAMES[option.value]}</span>
              <span className="block text-caption text-ink-dim">{t(option.descriptionKey)}</span>
            </span>
          </label>
        ))}
      </div>
    </fieldset>
  );
}

interface CredentialsFormProps {
  provider: Provider;
  saved: AiConfig;
  busy: boolean;
  onOutcome: (outcome: Outcome) => void;
}

function CredentialsForm({ provider, saved, busy, onOutcome }: CredentialsFormProps) {
  const { t } = useTranslation();
  const emptyFields = (): CredentialFields => ({ accessKey: "", secretKey: "", region: saved.region || DEFAULT_REGION, apiKey: "" });
  const [fields, setFields] = useState<CredentialFields>(emptyFields);
  // A field says it is required only once it was edited, not when a saved key leaves it empty.
  const [touched, setTouched] = useState<Partial<Record<CredentialField, boolean>>>({});
  const missing = missingFields(provider, fields);
  const masked = saved.configured ? MASKED : undefined;

  const writeOptions = {
    scope: SCOPE,
    onSuccess: () => {
      setFields(emptyFields());
      setTouched({});
      onOutcome({ kind: "done", message: t("settings.saveSuccess") });
    },
    onError: (error: Parameters<typeof saveFailure>[0]) => onOutcome({ kind: "failed", ...saveFailure(error, t) }),
  };
  const saveAws = useSaveAwsCredentials(writeOptions);
  const saveOpenAi = useSaveOpenAiCredentials(writeOptions);
  const saving = saveAws.isPending || saveOpenAi.isPending;

  const submit = () => {
    if (busy || !canSave(provider, fields)) return;
    onOutcome(null);
    if (provider === "openai") saveOpenAi.mutate(fields.apiKey.trim());
    else saveAws.mutate({ access_key: fields.accessKey.trim(), secret_key: fields.secretKey.trim(), region: fields.region.trim() });
  };

  const input = (field: CredentialField, label: string, options: { secret?: boolean; placeholder?: string; hint?: string } = {}) => (
    <FormField label={label} hint={options.hint} error={touched[field] && missing[field] ? t(missing[field]) : undefined}>
      {(control) => (
        <input
          {...control}
          type={options.secret ? "password" : "text"}
          autoComplete="off"
          spellCheck={false}
          className={CONTROL_CLASS}
          placeholder={options.placeholder}
          value={fields[field]}
          onChange={(event) => {
            setFields((current) => ({ ...current, [field]: event.target.value }));
            setTouched((current) => ({ ...current, [field]: true }));
          }}
        />
      )}
    </FormField>
  );

  return (
    <form
      className="space-y-3"
      onSubmit={(event) => {
        event.preventDefault();
        submit();
      }}
    >
      <p className="text-label text-ink">{saved.configured ? t("settings.updateCredentials") : t("settings.enterCredentials")}</p>
      {provider === "bedrock" ? (
        <>
          {input("accessKey", t("settings.accessKeyId"), { placeholder: masked ?? t("settings.accessKeyPlaceholder") })}
          {input("secretKey", t("settings.secretAccessKey"), { secret: true, placeholder: masked ?? t("settings.secretKeyPlaceholder"), hint: t("settings.secretKeyNote") })}
          {input("region", t("settings.region"), { hint: t("settings.regionNote") })}
        </>
      ) : (
        input("apiKey", t("settings.apiKey"), { secret: true, placeholder: masked })
      )}
      <p className="text-caption text-ink-dim">{t("settings.keychainNote")}</p>
      <button type="submit" className={PRIMARY_BUTTON} disabled={busy || !canSave(provider, fields)}>
        {saving ? t("settings.saving") : t("settings.saveCredentials")}
      </button>
    </form>
  );
}

function RemoveKey({ busy, onOutcome }: { busy: boolean; onOutcome: (outcome: Outcome) => void }) {
  const { t } = useTranslation();
  const [asking, setAsking] = useState(false);
  const clear = useClearAiCredentials({
    scope: SCOPE,
    onSuccess: () => {
      setAsking(false);
      onOutcome({ kind: "done", message: t("settings.credentialsCleared") });
    },
    onError: (error) => {
      setAsking(false);
      onOutcome({ kind: "failed", message: error.message });
    },
  });
  return (
    <>
      <button type="button" className={SECONDARY_BUTTON} disabled={busy} onClick={() => setAsking(true)}>
        {t("settings.clearCredentials")}
      </button>
      <ConfirmDialog
        open={asking}
        onOpenChange={setAsking}
        title={t("settings.clearCredentials")}
        description={t("settings.confirmClear")}
        confirmLabel={clear.isPending ? t("settings.clearing") : t("settings.clearCredentials")}
        busy={busy}
        onConfirm={() => clear.mutate()}
      />
    </>
  );
}

function OutcomeMessage({ outcome }: { outcome: Outcome }) {
  return (
    <div aria-live="polite">
      {outcome?.kind === "done" && (
        <p role="status" className="text-label text-good-ink">
          {outcome.message}
        </p>
      )}
      {outcome?.kind === "failed" && (
        <div role="alert" className="space-y-2 rounded-lg bg-over-bg p-3 text-over-ink">
          <p className="text-label">{outcome.message}</p>
          {outcome.details && <pre className="overflow-x-auto whitespace-pre-wrap text-caption">{outcome.details}</pre>}
        </div>
      )}
    </div>
  );
}
