// What a turn that could not run leaves in place of an answer.
import { Link } from "@tanstack/react-router";
import { useTranslation } from "react-i18next";
import { hostedAiMessageKey } from "../../errors";
import type { TurnNotice } from "./useChatSession";

const LINK = "text-label text-brand-ink underline";

export function TurnNoticeView({ notice, onStartNew }: { notice: TurnNotice; onStartNew: () => void }) {
  const { t } = useTranslation();
  if (notice.kind === "attachment") return null;
  return (
    <div role="alert" className="space-y-1 rounded-lg border border-caution bg-caution-bg px-3 py-2 text-body text-caution-ink">
      {notice.kind === "not-configured" && (
        <>
          <p>{t("chat.notConfiguredTitle")}</p>
          <Link to="/settings" className={LINK}>
            {t("chat.notConfiguredAction")}
          </Link>
        </>
      )}
      {notice.kind === "hosted-ai" && (
        <>
          <p>{t(hostedAiMessageKey(notice.error.code))}</p>
          {(notice.error.code === "reauthentication_required" || notice.error.code === "unauthorized") && (
            <Link to="/settings" className={LINK}>
              {t("sidebar.settings")}
            </Link>
          )}
        </>
      )}
      {notice.kind === "profile-changed" && <p>{t("assistant.profileChanged")}</p>}
      {notice.kind === "unknown-conversation" && (
        <>
          <p>{t("chat.conversationNotFound")}</p>
          <button type="button" onClick={onStartNew} className={LINK}>
            {t("chat.startNew")}
          </button>
        </>
      )}
    </div>
  );
}
