// The AI's reading of the window's spending against the budget. Asked for by
// itself once the window, the language and the rows have stayed the same for
// 400 ms, kept fifteen minutes per window and language, and never asked again
// by itself after a failure: "Retry" is the user's. Everything else on the
// screen works without it.
import { useQuery } from "@tanstack/react-query";
import { Link } from "@tanstack/react-router";
import { Sparkles } from "lucide-react";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { Card, CardPlaceholder } from "../../components/Card";
import { EmptyState } from "../../components/EmptyState";
import { PRIMARY_BUTTON } from "../../components/FormField";
import type { Tone } from "../../components/Meter";
import { StatusBadge } from "../../components/StatusBadge";
import { CommandError, hostedAiMessageKey, hostedAiRetryOffered } from "../../errors";
import { aiLocale } from "../../i18n";
import { insightsQueries, useAiAvailability, type TrendWindow } from "../../queries/insights";
import type { CategoryCompareRow, TrendsInsight } from "../../records";
import { hasComparableTarget } from "./trendsFigures";

/** How long the request's inputs must stay unchanged before the insight is asked for. */
export const INSIGHT_SETTLE_MS = 400;

const TONE: Record<TrendsInsight["tone"], Tone> = { positive: "good", caution: "caution", calm: "neutral" };

const LINK = "text-label text-brand-ink underline underline-offset-2";

/** True once `key` has stayed the same for `delayMs`. */
function useSettled(key: string, delayMs: number): boolean {
  const [settledKey, setSettledKey] = useState<string | null>(null);
  useEffect(() => {
    const timer = setTimeout(() => setSettledKey(key), delayMs);
    return () => clearTimeout(timer);
  }, [key, delayMs]);
  return settledKey === key;
}

interface PanelProps {
  months: TrendWindow;
  windowLabel: string;
  rows: readonly CategoryCompareRow[];
}

export function TrendsInsightPanel({ months, windowLabel, rows }: PanelProps) {
  const { t } = useTranslation();
  const availability = useAiAvailability();
  if (!hasComparableTarget(rows)) {
    return (
      <Card>
        <EmptyState
          icon={<Sparkles aria-hidden size={20} />}
          title={t("insights.insightGateTitle")}
          body={t("spendingTrends.insightGateEmpty")}
          action={
            <Link to="/spending/budget" className={PRIMARY_BUTTON}>
              {t("insights.insightGateAction")}
            </Link>
          }
        />
      </Card>
    );
  }
  if (availability === "loading") {
    return (
      <Card>
        <CardPlaceholder />
      </Card>
    );
  }
  if (availability === "unavailable") {
    return (
      <Card>
        <p className="text-body text-ink">
          {t("spendingTrends.insightNotConfigured")}{" "}
          <Link to="/settings/ai-provider" search={{ section: "reading" }} className={LINK}>
            {t("settings.title")}
          </Link>
        </p>
        <p className="text-caption text-ink-dim">{t("insights.insightManualPath")}</p>
      </Card>
    );
  }
  return <InsightRequest months={months} windowLabel={windowLabel} rows={rows} />;
}

function InsightRequest({ months, windowLabel, rows }: PanelProps) {
  const { t, i18n } = useTranslation();
  const locale = aiLocale(i18n.language);
  const settled = useSettled(JSON.stringify([months, locale, rows]), INSIGHT_SETTLE_MS);
  const insight = useQuery({
    ...insightsQueries.trendsInsight({ months, windowLabel, locale, categories: rows }),
    enabled: settled,
  });
  if (insight.data) {
    return (
      <Card>
        <div className="flex flex-wrap items-center gap-2">
          <Sparkles aria-hidden size={18} className="text-brand-ink" />
          <h2 className="text-h3 text-ink">{insight.data.headline}</h2>
          <StatusBadge tone={TONE[insight.data.tone] ?? "neutral"}>{insight.data.window_label}</StatusBadge>
        </div>
        <p className="text-body text-ink-dim">{insight.data.body}</p>
      </Card>
    );
  }
  if (insight.isError && !insight.isFetching) {
    const error = insight.error;
    const hosted = error instanceof CommandError && error.type === "hosted_ai";
    const retry = hosted ? hostedAiRetryOffered(error.code) : true;
    return (
      <Card>
        <div role="alert" className="flex flex-wrap items-center gap-2 text-body text-ink">
          <span>{hosted ? t(hostedAiMessageKey(error.code)) : t("spendingTrends.insightError")}</span>
          {retry && (
            <button type="button" onClick={() => void insight.refetch()} className="rounded px-1 text-brand-ink underline hover:bg-hover">
              {t("spendingTrends.insightRetry")}
            </button>
          )}
        </div>
        <p className="text-caption text-ink-dim">{t("insights.insightManualPath")}</p>
      </Card>
    );
  }
  return (
    <Card>
      <p role="status" className="flex animate-pulse items-center gap-2 text-body text-ink-dim">
        <Sparkles aria-hidden size={18} />
        {t("spendingTrends.insightSkeleton")}
      </p>
    </Card>
  );
}
