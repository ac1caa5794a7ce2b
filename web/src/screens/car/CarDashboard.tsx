// The car dashboard ("/car"): the getting-started checklist, the metrics, the
// status of the fleet and the three most urgent tasks, each with a way into
// the garage.
import { Link } from "@tanstack/react-router";
import { Check } from "lucide-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { Card } from "../../components/Card";
import { PRIMARY_BUTTON, SECONDARY_BUTTON } from "../../components/FormField";
import { Meter } from "../../components/Meter";
import { StatusBadge } from "../../components/StatusBadge";
import { SurfaceHeading } from "../../components/SurfaceHeading";
import { useFleet } from "../../queries/vehicles";
import type { VehicleWithTasks } from "../../records";
import { readStored, STORAGE_KEYS, writeStored } from "../../storage";
import { FleetState } from "./FleetState";
import { VehicleFormPanel } from "./VehicleFormPanel";
import { checklistSteps, fleetMetrics } from "./fleet";
import { dueText, STATUS_LABEL_KEYS, STATUS_TONES, tasksNeedingAttention } from "./maintenanceText";

/** How many of the most urgent tasks the dashboard lists. */
const URGENT_SHOWN = 3;

export function CarDashboard() {
  const { t } = useTranslation();
  const fleet = useFleet();
  const [adding, setAdding] = useState(false);
  const [dismissed, setDismissed] = useState(() => readStored(STORAGE_KEYS.carOnboardingDismissed) === "true");
  const dismiss = () => {
    writeStored(STORAGE_KEYS.carOnboardingDismissed, "true");
    setDismissed(true);
  };

  return (
    <div className="flex flex-col gap-section-gap">
      <header className="space-y-1">
        <SurfaceHeading>{t("nav.carDashboard")}</SurfaceHeading>
      </header>
      <FleetState fleet={fleet}>
        {(vehicles) => (
          <>
            {!dismissed && <Checklist vehicles={vehicles} onDismiss={dismiss} />}
            {vehicles.length === 0 ? <Welcome onAdd={() => setAdding(true)} /> : <FleetOverview vehicles={vehicles} />}
          </>
        )}
      </FleetState>
      <VehicleFormPanel open={adding} onClose={() => setAdding(false)} />
    </div>
  );
}

const WELCOME_STEPS = [
  ["maintenance.onboarding.step1Title", "maintenance.onboarding.step1Hint"],
  ["maintenance.onboarding.step2Title", "maintenance.onboarding.step2Hint"],
  ["maintenance.onboarding.step3Title", "maintenance.onboarding.step3Hint"],
] as const;

function Welcome({ onAdd }: { onAdd: () => void }) {
  const { t } = useTranslation();
  return (
    <Card>
      <div className="flex flex-col items-start gap-3">
        <h2 className="text-h2 text-ink">{t("maintenance.onboarding.heroTitle")}</h2>
        <p className="text-body text-ink-dim">{t("maintenance.onboarding.heroSubtitle")}</p>
        <ol className="grid gap-3 sm:grid-cols-3">
          {WELCOME_STEPS.map(([title, hint]) => (
            <li key={title} className="rounded-lg border border-line p-3">
              <p className="text-label text-ink">{t(title)}</p>
              <p className="text-caption text-ink-dim">{t(hint)}</p>
            </li>
          ))}
        </ol>
        <button type="button" onClick={onAdd} className={PRIMARY_BUTTON}>
          {t("maintenance.onboarding.heroCta")}
        </button>
      </div>
    </Card>
  );
}

function Checklist({ vehicles, onDismiss }: { vehicles: readonly VehicleWithTasks[]; onDismiss: () => void }) {
  const { t } = useTranslation();
  const steps = checklistSteps(vehicles);
  const done = steps.filter((step) => step.done).length;
  if (done === steps.length) return null;
  const percent = Math.round((done / steps.length) * 100);
  return (
    <Card
      title={t("maintenance.onboarding.checklistTitle")}
      action={
        <button type="button" onClick={onDismiss} className={SECONDARY_BUTTON}>
          {t("maintenance.onboarding.checklistDismiss")}
        </button>
      }
    >
      <div className="flex items-center gap-3">
        <Meter
          ratio={done / steps.length}
          label={t("maintenance.onboarding.progressMeterLabel")}
          valueText={t("maintenance.onboarding.progressValueText", { done, total: steps.length })}
          className="flex-1"
        />
        <span className="text-caption text-ink-dim">{t("maintenance.onboarding.progressLabel", { done, total: steps.length })}</span>
        <span className="text-caption text-ink">{`${percent}%`}</span>
      </div>
      <ul className="space-y-1">
        {steps.map((step) => (
          <li key={step.labelKey} className="flex items-center gap-2 text-body">
            <span aria-hidden className={`inline-flex size-5 items-center justify-center rounded-full border ${step.done ? "border-good bg-good text-brand-on" : "border-line-strong"}`}>
              {step.done && <Check className="size-3" />}
            </span>
            <span className={step.done ? "text-ink-dim line-through" : "text-ink"}>{t(step.labelKey)}</span>
          </li>
        ))}
      </ul>
    </Card>
  );
}

function FleetOverview({ vehicles }: { vehicles: readonly VehicleWithTasks[] }) {
  const { t, i18n } = useTranslation();
  const metrics = fleetMetrics(vehicles);
  const urgent = tasksNeedingAttention(vehicles, t, i18n.language);
  const metricRows = [
    { key: "maintenance.dashboard.metricNeedsAttention", value: metrics.needsAttention },
    { key: "maintenance.dashboard.metricVehicles", value: vehicles.length },
    { key: "maintenance.dashboard.metricOnTrack", value: metrics.onTrack },
  ];
  return (
    <>
      <dl className="grid gap-3 sm:grid-cols-3">
        {metricRows.map((metric) => (
          <div key={metric.key} className="rounded-xl border border-line bg-card p-card-pad">
            <dt className="text-caption text-ink-dim">{t(metric.key)}</dt>
            <dd className="text-h2 text-ink">{metric.value.toLocaleString(i18n.language)}</dd>
          </div>
        ))}
      </dl>
      <Card title={vehicles.length === 1 ? t("maintenance.dashboard.yourCar") : t("maintenance.dashboard.yourCars")}>
        <div className="flex flex-wrap items-center gap-3">
          <StatusBadge tone={STATUS_TONES[metrics.worst]}>
            {metrics.needsAttention === 0
              ? t("maintenance.dashboard.allUpToDate")
              : t("maintenance.dashboard.needsAttentionSummary", { count: metrics.needsAttention })}
          </StatusBadge>
          <Link to="/car/garage" className={SECONDARY_BUTTON}>
            {t("maintenance.dashboard.openGarage")}
          </Link>
        </div>
      </Card>
      {urgent.length > 0 && (
        <Card title={t("maintenance.dashboard.urgentHeading")}>
          <ul className="divide-y divide-line">
            {urgent.slice(0, URGENT_SHOWN).map((row) => {
              const status = t(STATUS_LABEL_KEYS[row.task.status]);
              const title = `${row.vehicleName} · ${row.taskName}`;
              return (
                <li key={row.task.id} aria-label={t("maintenance.a11y.urgentRow", { name: title, status })} className="flex flex-wrap items-center gap-3 py-2">
                  <div className="min-w-0 flex-1">
                    <p className="text-body text-ink">{title}</p>
                    <p className="text-caption text-ink-dim">{dueText(row.task, t, i18n.language) ?? status}</p>
                  </div>
                  <StatusBadge tone={STATUS_TONES[row.task.status]}>{status}</StatusBadge>
                  <Link to="/car/garage" search={{ vehicle: row.vehicle.id }} className="text-caption text-brand-ink underline">
                    {t("maintenance.dashboard.manageInGarage")}
                  </Link>
                </li>
              );
            })}
          </ul>
          {urgent.length > URGENT_SHOWN && (
            <Link to="/car/garage" className="text-caption text-brand-ink underline">
              {t("maintenance.dashboard.viewAllInGarage", { count: urgent.length })}
            </Link>
          )}
        </Card>
      )}
    </>
  );
}
