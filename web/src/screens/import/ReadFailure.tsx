// Why a statement could not be read, with the ways on: set up a reading
// service, add the rows by hand, or try the same file again.
import { Link } from "@tanstack/react-router";
import { useTranslation } from "react-i18next";
import { CARD, PRIMARY_BUTTON, SECONDARY_BUTTON } from "../../components/FormField";
import { hostedAiMessageKey, isAssistantProfileChanged } from "../../errors";
import type { ReadFailure as Failure } from "./flow";

interface ReadFailureProps {
  failure: Failure;
  onRetry: () => unknown;
  onRestart: () => unknown;
}

export function ReadFailure({ failure, onRetry, onRestart }: ReadFailureProps) {
  const { t } = useTranslation();
  const notConfigured = failure.type === "not_configured";
  const title = notConfigured ? t("import.notConfiguredTitle") : t("import.unavailable");
  const detail = isAssistantProfileChanged(failure)
    ? t("assistant.profileChanged")
    : failure.type === "hosted_ai"
      ? `${t(hostedAiMessageKey(failure.code))} ${failure.message}`.trim()
      : failure.message;
  return (
    <section role="alert" className={`${CARD} space-y-3`}>
      <h2 className="text-h3 text-ink">{title}</h2>
      {!notConfigured && detail && <p className="text-body text-ink-dim">{detail}</p>}
      <div className="flex flex-wrap gap-2">
        {notConfigured && (
          <Link to="/settings/ai-provider" search={{ section: "reading" }} className={PRIMARY_BUTTON}>
            {t("import.setUpReading")}
          </Link>
        )}
        {notConfigured && (
          <Link to="/spending/transactions" className={SECONDARY_BUTTON}>
            {t("import.addManually")}
          </Link>
        )}
        <button type="button" onClick={() => void onRetry()} className={notConfigured ? SECONDARY_BUTTON : PRIMARY_BUTTON}>
          {t("import.tryAgain")}
        </button>
        <button type="button" onClick={() => void onRestart()} className={SECONDARY_BUTTON}>
          {t("import.importAnother")}
        </button>
      </div>
    </section>
  );
}
