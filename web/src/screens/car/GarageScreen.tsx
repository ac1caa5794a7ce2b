// The garage ("/car/garage", optional "vehicle"): the chosen vehicle's card
// (name, odometer in place, edit, delete), its schedule and its service
// history, with the vehicle panel for a new one.
import { getRouteApi } from "@tanstack/react-router";
import { Plus } from "lucide-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { toast } from "sonner";
import { Card } from "../../components/Card";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { EmptyState } from "../../components/EmptyState";
import { CONTROL_CLASS, PRIMARY_BUTTON, SECONDARY_BUTTON } from "../../components/FormField";
import { SurfaceHeading } from "../../components/SurfaceHeading";
import { useDeleteVehicle, useFleet, useUpdateOdometer } from "../../queries/vehicles";
import type { VehicleWithTasks } from "../../records";
import { FleetState } from "./FleetState";
import { HistoryCard } from "./HistoryCard";
import { OdometerEdit } from "./OdometerEdit";
import { ScheduleCard } from "./ScheduleCard";
import { ServicePanel, type ServicePanelTarget } from "./ServicePanels";
import { VehicleFormPanel } from "./VehicleFormPanel";
import { vehicleName } from "./maintenanceText";

const garageRoute = getRouteApi("/shell/car/garage");

export function GarageScreen() {
  const { t } = useTranslation();
  const fleet = useFleet();
  const search = garageRoute.useSearch();
  const navigate = garageRoute.useNavigate();
  const [adding, setAdding] = useState(false);
  const choose = (id: number | undefined) => void navigate({ search: id === undefined ? {} : { vehicle: id }, replace: true });

  return (
    <div className="flex flex-col gap-section-gap">
      <header className="flex flex-wrap items-end justify-between gap-3">
        <div className="space-y-1">
          <SurfaceHeading>{t("nav.maintenanceGarage")}</SurfaceHeading>
          <p className="text-body text-ink-dim">{t("maintenance.subtitle")}</p>
        </div>
        <button type="button" onClick={() => setAdding(true)} className={PRIMARY_BUTTON}>
          <Plus aria-hidden className="size-4" />
          {t("maintenance.addVehicle")}
        </button>
      </header>
      <FleetState fleet={fleet}>
        {(vehicles) => {
          const chosen = vehicles.find((entry) => entry.vehicle.id === search.vehicle) ?? vehicles[0];
          if (!chosen) {
            return (
              <Card>
                <EmptyState
                  title={t("maintenance.emptyTitle")}
                  body={t("maintenance.emptyHelper")}
                  action={
                    <button type="button" onClick={() => setAdding(true)} className={PRIMARY_BUTTON}>
                      {t("maintenance.addVehicle")}
                    </button>
                  }
                />
              </Card>
            );
          }
          return (
            <>
              <VehiclePicker vehicles={vehicles} chosen={chosen} onChoose={choose} />
              <VehicleSection key={chosen.vehicle.id} entry={chosen} onDeleted={() => choose(undefined)} />
            </>
          );
        }}
      </FleetState>
      <VehicleFormPanel open={adding} onClose={() => setAdding(false)} onCreated={(vehicle) => choose(vehicle.id)} />
    </div>
  );
}

/** How many vehicles still fit as a row of buttons; more are a list to choose from. */
const VEHICLE_BUTTONS_MAX = 6;

interface VehiclePickerProps {
  vehicles: readonly VehicleWithTasks[];
  chosen: VehicleWithTasks;
  onChoose: (id: number) => void;
}

function VehiclePicker({ vehicles, chosen, onChoose }: VehiclePickerProps) {
  const { t } = useTranslation();
  if (vehicles.length < 2) return null;
  if (vehicles.length > VEHICLE_BUTTONS_MAX) {
    return (
      <label className="flex max-w-md flex-col gap-1.5 text-label text-ink">
        {t("maintenance.garage.selectVehicle")}
        <select value={chosen.vehicle.id} onChange={(event) => onChoose(Number(event.target.value))} className={CONTROL_CLASS}>
          {vehicles.map((entry) => (
            <option key={entry.vehicle.id} value={entry.vehicle.id}>
              {vehicleName(entry.vehicle, t)}
            </option>
          ))}
        </select>
      </label>
    );
  }
  return (
    <nav aria-label={t("maintenance.garage.selectVehicle")} className="flex flex-wrap gap-2">
      {vehicles.map((entry) => (
        <button
          key={entry.vehicle.id}
          type="button"
          aria-current={entry === chosen ? "page" : undefined}
          onClick={() => onChoose(entry.vehicle.id)}
          className={`${SECONDARY_BUTTON} aria-[current=page]:border-brand aria-[current=page]:bg-brand-soft`}
        >
          {vehicleName(entry.vehicle, t)}
        </button>
      ))}
    </nav>
  );
}

function VehicleSection({ entry, onDeleted }: { entry: VehicleWithTasks; onDeleted: () => void }) {
  const { t } = useTranslation();
  const { vehicle } = entry;
  const [editing, setEditing] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const [service, setService] = useState<ServicePanelTarget | null>(null);
  const odometer = useUpdateOdometer({
    onSuccess: () => toast.success(t("maintenance.toast.odometerManual")),
    onError: () => toast.error(t("toast.saveFailed")),
  });
  const remove = useDeleteVehicle({
    onSuccess: () => {
      toast.success(t("maintenance.toast.vehicleDeleted"));
      setDeleting(false);
      onDeleted();
    },
    onError: () => toast.error(t("toast.deleteFailed")),
  });
  const name = vehicleName(vehicle, t);

  return (
    <>
      <Card
        title={name}
        action={
          <div role="group" aria-label={t("maintenance.detail.vehicleActions")} className="flex gap-2">
            <button type="button" onClick={() => setEditing(true)} className={SECONDARY_BUTTON}>
              {t("maintenance.editVehicle")}
            </button>
            <button type="button" onClick={() => setDeleting(true)} className={SECONDARY_BUTTON}>
              {t("maintenance.deleteVehicle")}
            </button>
          </div>
        }
      >
        <div className="flex items-center gap-2 text-body">
          <span className="text-ink-dim">{t("maintenance.odometer.label")}</span>
          <OdometerEdit
            value={vehicle.odometer_km}
            disabled={odometer.isPending}
            onSave={(odometerKm) => odometer.mutate({ vehicle_id: vehicle.id, odometer_km: odometerKm })}
          />
        </div>
      </Card>
      <ScheduleCard entry={entry} onLog={(task) => setService({ kind: "scheduled", vehicle, task })} />
      <HistoryCard
        vehicle={vehicle}
        onAddCustom={() => setService({ kind: "custom", vehicle })}
        onEdit={(logEntry) => setService({ kind: "edit", vehicle, entry: logEntry })}
      />
      <ServicePanel target={service} onClose={() => setService(null)} />
      <VehicleFormPanel open={editing} onClose={() => setEditing(false)} vehicle={vehicle} />
      <ConfirmDialog
        open={deleting}
        onOpenChange={setDeleting}
        title={t("maintenance.deleteVehicle")}
        description={t("maintenance.deleteVehicleConfirm", { name })}
        confirmLabel={t("maintenance.deleteVehicle")}
        busy={remove.isPending}
        onConfirm={() => remove.mutate(vehicle.id)}
      />
    </>
  );
}

