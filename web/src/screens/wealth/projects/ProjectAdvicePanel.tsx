// "What would get this back on track?": a suggestion from the AI back end for
// a goal behind its pace. Available when a provider is configured or the
// signed-in account has the hosted premium; asked for only when the person
// presses the button, and kept for the figures it was asked with.
import { useQuery } from "@tanstack/react-query";
import { Link } from "@tanstack/react-router";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { CardPlaceholder } from "../../../components/Card";
import { SECONDARY_BUTTON } from "../../../components/FormField";
import type { Tone } from "../../../components/Meter";
import { StatusBadge } from "../../../components/StatusBadge";
import { todayIso } from "../../../dates";
import { CommandError, hostedAiMessageKey, hostedAiRetryOffered, isAssistantProfileChanged } from "../../../errors";
import { aiLocale } from "../../../i18n";
import { profileQueries } from "../../../queries/profiles";
import { projectQueries } from "../../../queries/projects";
import type { CommandArgs } from "../../../bridge";
import type { ProjectRowData } from "./ProjectList";
import { calendarMonthsUntil, stillNeededCents } from "./projectRules";

const ADVICE_TONE: Record<string, Tone> = { positive: "good", caution: "caution", calm: "neutral" };

/** The advice request for a goal behind its pace; null when the goal gets no advice button. */
export function adviceArgs(row: ProjectRowData, language: string, today: string): CommandArgs<"generate_project_advice"> | null {
  const { project, pace, savedCents } = row;
  const remaining = stillNeededCents(project.target_cents, savedCents);
  if (!pace || (pace.status !== "caution" && pace.status !== "over") || remaining <= 0) return null;
  if (project.target_date === null || pace.required_monthly_cents === null) return null;
  return {
    project_name: project.name,
    remaining_cents: remaining,
    required_monthly_cents: pace.required_monthly_cents,
    actual_monthly_cents: pace.actual_monthly_cents,
    months_to_target: calendarMonthsUntil(project.target_date, today),
    locale: aiLocale(language),
  };
}

export function ProjectAdvicePanel({ row }: { row: ProjectRowData }) {
  const { i18n } = useTranslation();
  const args = adviceArgs(row, i18n.language, todayIso());
  return args ? <AdviceOnRequest args={args} /> : null;
}

function AdviceOnRequest({ args }: { args: CommandArgs<"generate_project_advice"> }) {
  const { t } = useTranslation();
  const config = useQuery(projectQueries.aiConfig());
  const premium = useQuery(profileQueries.premium());
  const options = projectQueries.advice(args);
  const [requested, setRequested] = useState(false);
  const advice = useQuery({ ...options, enabled: requested });
  const [unavailable, setUnavailable] = useState(false);
  const deciding = config.isPending || premium.isPending;
  const available = config.data?.configured === true || premium.data === true;
  const ask = () => {
    if (!available) return setUnavailable(true);
    setRequested(true);
  };
  const shown = advice.data !== undefined || advice.isFetching || advice.isError;
  return (
    <div className="flex flex-col gap-2">
      {!shown && (
        <div>
          <button type="button" className={SECONDARY_BUTTON} disabled={deciding} onClick={ask}>
            {t("projects.paceAdviceAction")}
          </button>
        </div>
      )}
      {unavailable && !available && (
        <p className="text-caption text-ink-dim">
          {t("projects.adviceNotConfigured")}{" "}
          <Link to="/settings" className="text-brand-ink underline">
            {t("sidebar.settings")}
          </Link>
        </p>
      )}
      {advice.isFetching && (
        <div aria-live="polite" className="flex flex-col gap-1">
          <p className="text-caption text-ink-dim">{t("projects.adviceSkeleton")}</p>
          <CardPlaceholder lines={2} />
        </div>
      )}
      {!advice.isFetching && advice.isError && <AdviceFailure error={advice.error} onRetry={() => void advice.refetch()} />}
      {!advice.isFetching && advice.data && (
        <section aria-label={advice.data.headline} className="flex flex-col gap-1 rounded-lg border border-line bg-card p-3">
          <div className="flex flex-wrap items-center gap-2">
            <h4 className="text-label text-ink">{advice.data.headline}</h4>
            <StatusBadge tone={ADVICE_TONE[advice.data.tone] ?? "neutral"}>{advice.data.project_name}</StatusBadge>
          </div>
          <p className="text-body text-ink">{advice.data.body}</p>
        </section>
      )}
    </div>
  );
}

function AdviceFailure({ error, onRetry }: { error: unknown; onRetry: () => void }) {
  const { t } = useTranslation();
  const hosted = error instanceof CommandError && error.type === "hosted_ai";
  const retry = hosted ? hostedAiRetryOffered(error.code) : true;
  return (
    <div role="alert" className="flex flex-wrap items-center gap-2 text-caption text-ink-dim">
      <span>
        {hosted
          ? t(hostedAiMessageKey(error.code))
          : error instanceof CommandError && isAssistantProfileChanged(error)
            ? t("assistant.profileChanged")
            : t("projects.adviceError")}
      </span>
      {retry && (
        <button type="button" onClick={onRetry} className="rounded px-1 text-brand-ink underline hover:bg-hover">
          {t("projects.adviceRetry")}
        </button>
      )}
    </div>
  );
}
