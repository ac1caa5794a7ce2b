// What a screen whose subsystem is not built yet shows: its name and a clear
// "not available yet" note inside the real frame, never a blank page.
import { Link, useParams } from "@tanstack/react-router";
import { Construction } from "lucide-react";
import { useEffect } from "react";
import { useTranslation } from "react-i18next";
import { findAgent } from "../agents";
import { SurfaceHeading } from "../components/SurfaceHeading";
import { STORAGE_KEYS, writeStored } from "../storage";

export function NotAvailable({ titleKey }: { titleKey: string }) {
  const { t } = useTranslation();
  return (
    <section className="space-y-section-gap">
      <SurfaceHeading>{t(titleKey)}</SurfaceHeading>
      <div
        role="status"
        className="flex items-start gap-3 rounded-lg border border-line bg-card p-card-pad text-ink-dim"
      >
        <Construction aria-hidden className="mt-0.5 size-5 shrink-0 text-brand" />
        <div>
          <p className="text-h3 text-ink">{t("frame.notAvailableTitle")}</p>
          <p className="text-caption">{t("frame.notAvailableBody")}</p>
        </div>
      </div>
    </section>
  );
}

/** "/ai/$agentId": a known agent is remembered as the last one used. */
export function AgentScreen() {
  const { t } = useTranslation();
  const { agentId } = useParams({ strict: false });
  const agent = findAgent(agentId);

  useEffect(() => {
    if (agent) writeStored(STORAGE_KEYS.lastUsedAgentId, agent.id);
  }, [agent]);

  if (!agent) {
    return (
      <section className="space-y-section-gap">
        <SurfaceHeading>{t("chat.agentNotFound")}</SurfaceHeading>
        <Link to="/ai" className="text-label text-brand-ink underline">
          {t("chat.backToAgents")}
        </Link>
      </section>
    );
  }
  return <NotAvailable titleKey={agent.nameKey} />;
}
