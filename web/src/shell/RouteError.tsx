// A screen that threw while rendering or loading: a message and a retry,
// inside the frame, so the rest of the page keeps working.
import { useRouter, type ErrorComponentProps } from "@tanstack/react-router";
import { useQueryErrorResetBoundary } from "@tanstack/react-query";
import { useEffect } from "react";
import { useTranslation } from "react-i18next";
import { toCommandError } from "../errors";

export function RouteError({ error, reset }: ErrorComponentProps) {
  const { t } = useTranslation();
  const router = useRouter();
  const queryErrorBoundary = useQueryErrorResetBoundary();

  useEffect(() => queryErrorBoundary.reset(), [queryErrorBoundary]);

  return (
    <div role="alert" className="space-y-3 rounded-lg border border-over-bg bg-card p-card-pad">
      <h1 data-surface-heading tabIndex={-1} className="text-h2 text-over-ink outline-none">
        {t("frame.errorTitle")}
      </h1>
      <p className="text-caption text-ink-dim">{toCommandError(error).message || t("toast.genericError")}</p>
      <button
        type="button"
        className="min-h-target rounded-md bg-brand px-3 text-label text-brand-on"
        onClick={() => {
          reset();
          void router.invalidate();
        }}
      >
        {t("frame.retry")}
      </button>
    </div>
  );
}
