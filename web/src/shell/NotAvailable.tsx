// What a screen whose subsystem is not built yet shows: its name and a clear
// "not available yet" note inside the real frame, never a blank page.
import { Construction } from "lucide-react";
import { useTranslation } from "react-i18next";
import { SurfaceHeading } from "../components/SurfaceHeading";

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
