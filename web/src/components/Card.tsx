// The frame of every card, and the three states of a card that shows one
// read: a placeholder while loading, its own error (with "Try again") when the
// read fails, so a failing read never blanks the screen, and the caller's
// empty state when the reply has nothing to show.
import type { UseQueryResult } from "@tanstack/react-query";
import { useId, type ReactNode } from "react";
import { useTranslation } from "react-i18next";

interface CardProps {
  title?: ReactNode;
  action?: ReactNode;
  className?: string;
  children: ReactNode;
}

export function Card({ title, action, className = "", children }: CardProps) {
  const headingId = useId();
  return (
    <section
      aria-labelledby={title ? headingId : undefined}
      className={`flex flex-col gap-3 rounded-xl border border-line bg-card p-card-pad ${className}`}
    >
      {(title || action) && (
        <div className="flex items-start justify-between gap-2">
          {title && (
            <h2 id={headingId} className="text-h3 text-ink">
              {title}
            </h2>
          )}
          {action}
        </div>
      )}
      {children}
    </section>
  );
}

export function CardPlaceholder({ lines = 2 }: { lines?: number }) {
  const { t } = useTranslation();
  return (
    <div role="status" aria-label={t("common.loading")} className="flex animate-pulse flex-col gap-2">
      {Array.from({ length: lines }, (_, index) => (
        <div key={index} className={`h-4 rounded bg-track ${index === 0 ? "w-1/2" : "w-3/4"}`} />
      ))}
    </div>
  );
}

export function CardError({ onRetry }: { onRetry: () => unknown }) {
  const { t } = useTranslation();
  return (
    <div role="alert" className="flex flex-wrap items-center gap-2 text-caption text-ink-dim">
      <span>{t("frame.cardError")}</span>
      <button type="button" onClick={() => void onRetry()} className="rounded px-1 text-brand-ink underline hover:bg-hover">
        {t("frame.retry")}
      </button>
    </div>
  );
}

interface QueryStateProps<T> {
  query: UseQueryResult<T, unknown>;
  /** True when the reply has nothing to show: the empty state replaces the content. */
  isEmpty?: (data: T) => boolean;
  empty?: ReactNode;
  lines?: number;
  children: (data: T) => ReactNode;
}

export function QueryState<T>({ query, isEmpty, empty, lines, children }: QueryStateProps<T>) {
  if (query.isPending) return <CardPlaceholder lines={lines} />;
  if (query.isError) return <CardError onRetry={() => query.refetch()} />;
  if (isEmpty?.(query.data)) return <>{empty}</>;
  return <>{children(query.data)}</>;
}
