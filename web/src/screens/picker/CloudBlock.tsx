// The Lodra Cloud block of the picker, driven by the sign-in session: still
// loading, signed in ("Continue as"), or anything else (log in / create an
// account in the system browser; the picker then waits for the core's
// "auth:callback-received").
import { useQuery } from "@tanstack/react-query";
import { useNavigate } from "@tanstack/react-router";
import { Cloud } from "lucide-react";
import { useTranslation } from "react-i18next";
import { toast } from "sonner";
import { profileQueries, useContinueCloudSession, useStartLogin } from "../../queries/profiles";
import { PICKER_MUTATION } from "./pickerBusy";

const primaryButton =
  "flex min-h-10 w-full items-center justify-center gap-2 rounded-lg bg-brand px-4 text-label text-brand-on hover:bg-brand-ink disabled:bg-track disabled:text-ink-disabled";

export function CloudBlock({ busy }: { busy: boolean }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const session = useQuery(profileQueries.session());

  const continueSession = useContinueCloudSession({
    scope: PICKER_MUTATION,
    onSuccess: () => navigate({ to: "/" }),
    onError: (error) => toast.error(error.type === "auth" ? t("profile.sessionExpired") : t("datasets.cloudFailed")),
  });

  const startLogin = useStartLogin({
    scope: PICKER_MUTATION,
    onError: () => toast.error(t("datasets.cloudFailed")),
  });

  let content;
  if (session.isPending) {
    content = (
      <button type="button" disabled className={primaryButton}>
        {t("datasets.checkingCloud")}
      </button>
    );
  } else if (session.data?.status === "LoggedIn") {
    content = (
      <button type="button" disabled={busy} className={primaryButton} onClick={() => continueSession.mutate()}>
        {t("datasets.continueAs", { email: session.data.email ?? "" })}
      </button>
    );
  } else {
    content = (
      <div className="space-y-2">
        <button type="button" disabled={busy} className={primaryButton} onClick={() => startLogin.mutate("SignIn")}>
          <Cloud aria-hidden className="size-4" />
          {t("datasets.loginWithCloud")}
        </button>
        <button
          type="button"
          disabled={busy}
          className="w-full text-center text-label text-brand-ink underline-offset-2 hover:underline disabled:text-ink-disabled"
          onClick={() => startLogin.mutate("SignUp")}
        >
          {t("datasets.createAccount")}
        </button>
        <p className="text-caption text-ink-faint">{t("datasets.cloudBrowserNote")}</p>
      </div>
    );
  }

  return <section className="rounded-xl border border-line bg-card p-card-pad">{content}</section>;
}
