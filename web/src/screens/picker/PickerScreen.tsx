// The profile picker ("/picker"), shown before anything else while the core's
// picker flag is unset. The window holds only this screen: welcome texts, the
// Lodra Cloud block, the local profiles (open, create, rename, delete) and an
// illustration. While any of its operations runs, every control is disabled.
import { getRouteApi } from "@tanstack/react-router";
import { Car, Wallet } from "lucide-react";
import { useTranslation } from "react-i18next";
import { CloudBlock } from "./CloudBlock";
import { LocalProfiles } from "./LocalProfiles";
import { usePickerBusy } from "./pickerBusy";

const pickerRoute = getRouteApi("/picker");

export function PickerScreen() {
  const { t } = useTranslation();
  const from = pickerRoute.useSearch({ select: (search) => search.from });
  const busy = usePickerBusy();

  return (
    <main id="main-content" tabIndex={-1} aria-busy={busy} className="h-full overflow-y-auto bg-bg outline-none">
      <div className="mx-auto grid min-h-full max-w-[1080px] items-center gap-10 px-page-x py-10 md:grid-cols-[minmax(0,480px)_1fr]">
        <div className="space-y-section-gap">
          <header className="space-y-2">
            <h1 data-surface-heading tabIndex={-1} className="text-display text-ink outline-none">
              <span className="sr-only">{t("datasets.title")}</span>
              <span aria-hidden>
                {t("datasets.titleLead")} <span className="bg-logo bg-clip-text text-transparent">Lodra</span>
              </span>
            </h1>
            <p className="text-body text-ink-dim">{t("datasets.subtitle")}</p>
          </header>
          <CloudBlock busy={busy} />
          <LocalProfiles busy={busy} openAtFirst={from === "switch"} />
        </div>
        <Illustration />
      </div>
    </main>
  );
}

function Illustration() {
  return (
    <div aria-hidden className="hidden items-center justify-center gap-6 md:flex">
      <span className="grid size-16 place-items-center rounded-2xl bg-card text-chart-5 shadow-floating">
        <Wallet className="size-8" />
      </span>
      <span className="bg-logo grid size-24 place-items-center rounded-3xl text-display text-white shadow-floating">L</span>
      <span className="grid size-16 place-items-center rounded-2xl bg-card text-chart-4 shadow-floating">
        <Car className="size-8" />
      </span>
    </div>
  );
}
