// First-run set-up ("/onboarding"): five steps (budget, accounts, assets,
// income, import) with Back, Skip, Next, "Finish later" and Finish. Both
// finishes end set-up in the core and go to Today; each step change moves
// focus to the new step's heading.
import { Link, useNavigate } from "@tanstack/react-router";
import { Check } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { toast } from "sonner";
import { CARD, PRIMARY_BUTTON, SECONDARY_BUTTON } from "../../components/FormField";
import { useCompleteOnboarding } from "../../queries/onboarding";
import { AccountsStep, AssetsStep, IncomeStep } from "./SetupSteps";
import { StarterBudget } from "./StarterBudget";

const STEPS = [
  { label: "onboarding.stepBudget", title: "onboarding.budgetTitle", description: "onboarding.budgetDescription" },
  { label: "onboarding.stepAccounts", title: "onboarding.accountsTitle", description: "onboarding.accountsDescription" },
  { label: "onboarding.stepAssets", title: "onboarding.assetsTitle", description: "onboarding.assetsDescription" },
  { label: "onboarding.stepIncome", title: "onboarding.incomeTitle", description: "onboarding.incomeDescription" },
  { label: "onboarding.stepImport", title: "onboarding.importTitle", description: "onboarding.importDescription" },
] as const;
const LAST = STEPS.length - 1;

const LIMITS = [
  ["onboarding.limitLocal", "onboarding.limitLocalBody"],
  ["onboarding.limitNoBank", "onboarding.limitNoBankBody"],
  ["onboarding.limitReminders", "onboarding.limitRemindersBody"],
  ["onboarding.limitEarly", "onboarding.limitEarlyBody"],
] as const;

export function OnboardingScreen() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const [step, setStep] = useState(0);
  const heading = useRef<HTMLHeadingElement>(null);
  const firstRender = useRef(true);
  const complete = useCompleteOnboarding({
    onSuccess: () => void navigate({ to: "/" }),
    onError: () => toast.error(t("toast.saveFailed")),
  });

  useEffect(() => {
    if (firstRender.current) {
      firstRender.current = false;
      return;
    }
    heading.current?.focus();
  }, [step]);

  const current = STEPS[step];
  return (
    <div className="mx-auto max-w-4xl space-y-section-gap">
      <nav aria-label={t("onboarding.stepsLabel")} className="space-y-2">
        <p className="text-caption text-ink-dim">{t("onboarding.stepsProgress", { current: step + 1, total: STEPS.length })}</p>
        <ol className="flex flex-wrap gap-2">
          {STEPS.map((each, index) => (
            <li
              key={each.label}
              aria-current={index === step ? "step" : undefined}
              className={`flex items-center gap-1 rounded-full px-3 py-1 text-caption ${
                index === step ? "bg-brand text-brand-on" : index < step ? "bg-brand-soft text-brand-ink" : "bg-neutral-bg text-neutral-ink"
              }`}
            >
              {index < step && <Check aria-hidden className="size-3" />}
              {t(each.label)}
            </li>
          ))}
        </ol>
      </nav>

      {step === 0 && <Welcome />}

      <section aria-labelledby="setup-step-title" className="space-y-4">
        <div className="space-y-1">
          <h1 id="setup-step-title" ref={heading} tabIndex={-1} data-surface-heading className="text-h1 text-ink outline-none">
            {t(current.title)}
          </h1>
          <p className="text-body text-ink-dim">{t(current.description)}</p>
        </div>
        {step === 0 && <StarterBudget />}
        {step === 1 && <AccountsStep />}
        {step === 2 && <AssetsStep />}
        {step === 3 && <IncomeStep />}
        {step === 4 && (
          <div className={`${CARD} space-y-3`}>
            <p className="text-body">{t("onboarding.importReady")}</p>
            <Link to="/import" className={PRIMARY_BUTTON}>
              {t("onboarding.goToImportPage")}
            </Link>
          </div>
        )}
        <p className="text-caption text-ink-dim">{t("onboarding.editableLater")}</p>
      </section>

      <div className="flex flex-wrap items-center gap-2 border-t border-line pt-4">
        {step > 0 && (
          <button type="button" onClick={() => setStep(step - 1)} className={SECONDARY_BUTTON}>
            {t("common.back")}
          </button>
        )}
        <button type="button" disabled={complete.isPending} onClick={() => complete.mutate()} className={SECONDARY_BUTTON}>
          {t("onboarding.skipForNow")}
        </button>
        <span className="flex-1" />
        {step >= 1 && step <= 3 && (
          <button type="button" onClick={() => setStep(step + 1)} className={SECONDARY_BUTTON}>
            {t("common.skip")}
          </button>
        )}
        {step < LAST ? (
          <button type="button" onClick={() => setStep(step + 1)} className={PRIMARY_BUTTON}>
            {t("common.next")}
          </button>
        ) : (
          <button type="button" disabled={complete.isPending} onClick={() => complete.mutate()} className={PRIMARY_BUTTON}>
            {t("common.finish")}
          </button>
        )}
      </div>
    </div>
  );
}

function Welcome() {
  const { t } = useTranslation();
  return (
    <section aria-labelledby="setup-welcome" className={`${CARD} space-y-3`}>
      <h2 id="setup-welcome" className="text-h2">
        {t("onboarding.welcome")}
      </h2>
      <p className="text-body text-ink-dim">{t("onboarding.description")}</p>
      <dl className="grid gap-3 sm:grid-cols-2">
        {LIMITS.map(([title, body]) => (
          <div key={title}>
            <dt className="text-label text-ink">{t(title)}</dt>
            <dd className="text-caption text-ink-dim">{t(body)}</dd>
          </div>
        ))}
      </dl>
    </section>
  );
}
