// The service panels: log a scheduled service, log a custom service, and
// edit a logged one. Each asks for a date (today by default) and the
// odometer (the vehicle's reading by default); notes are optional.
import { useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import { toast } from "sonner";
import { CONTROL_CLASS, FormField } from "../../components/FormField";
import { SlideOverPanel } from "../../components/SlideOverPanel";
import { DateInput } from "../../components/DateInput";
import { todayIso } from "../../dates";
import type { CommandError } from "../../errors";
import { useLogCustomService, useLogMaintenanceService, useUpdateServiceLog } from "../../queries/vehicles";
import type { MaintenanceTaskStatus, ServiceHistoryEntry, Vehicle } from "../../records";
import { notesOrNull, readWholeNumber } from "./carForms";
import { taskName } from "./maintenanceText";
import { PanelButtons } from "./TaskPanels";

export type ServicePanelTarget =
  | { kind: "scheduled"; vehicle: Vehicle; task: MaintenanceTaskStatus }
  | { kind: "custom"; vehicle: Vehicle }
  | { kind: "edit"; vehicle: Vehicle; entry: ServiceHistoryEntry };

export interface ServiceDraft {
  name: string;
  date: string;
  odometer: string;
  notes: string;
}

type Problems = Partial<Record<keyof ServiceDraft, string>>;

export interface ServiceValues {
  name: string;
  service_date: string;
  odometer_km: number;
  notes: string | null;
}

function firstDraft(target: ServicePanelTarget): ServiceDraft {
  if (target.kind === "edit") {
    const { entry } = target;
    return { name: entry.custom_service_name ?? "", date: entry.service_date, odometer: String(entry.odometer_km), notes: entry.notes ?? "" };
  }
  return { name: "", date: todayIso(), odometer: String(target.vehicle.odometer_km), notes: "" };
}

const PROBLEM_FIELDS: Record<string, keyof ServiceDraft> = {
  service_date: "date",
  odometer_km: "odometer",
  custom_service_name: "name",
  notes: "notes",
};

export function ServicePanel({ target, onClose }: { target: ServicePanelTarget | null; onClose: () => void }) {
  const { t } = useTranslation();
  const title = !target
    ? ""
    : target.kind === "scheduled"
      ? `${t("maintenance.actions.logService")} · ${taskName(target.task, t)}`
      : target.kind === "custom"
        ? t("maintenance.customService.title")
        : t("maintenance.history.editEntry");
  const description = !target
    ? undefined
    : target.kind === "custom"
      ? t("maintenance.customService.description")
      : target.kind === "edit"
        ? target.entry.custom_service_name !== undefined
          ? t("maintenance.history.editCustomDescription")
          : t("maintenance.history.editDescription")
        : undefined;
  return (
    <SlideOverPanel open={target !== null} onOpenChange={(next) => !next && onClose()} title={title} description={description}>
      {target && <ServiceForm key={JSON.stringify(target)} target={target} onClose={onClose} />}
    </SlideOverPanel>
  );
}

function ServiceForm({ target, onClose }: { target: ServicePanelTarget; onClose: () => void }) {
  const { t } = useTranslation();
  const [draft, setDraft] = useState<ServiceDraft>(() => firstDraft(target));
  const [problems, setProblems] = useState<Problems>({});
  const named = target.kind === "custom" || (target.kind === "edit" && target.entry.custom_service_name !== undefined);

  const done = (message: string) => (reply: { odometer_updated?: boolean } | unknown) => {
    toast.success(message);
    if ((reply as { odometer_updated?: boolean }).odometer_updated) toast.success(t("maintenance.toast.odometerUpdated"));
    onClose();
  };
  const onError = (error: CommandError) => {
    const field = error.field ? PROBLEM_FIELDS[error.field] : undefined;
    if (field) setProblems({ [field]: error.message });
    else toast.error(target.kind === "edit" ? t("maintenance.toast.serviceUpdateFailed") : t("toast.saveFailed"));
  };
  const logScheduled = useLogMaintenanceService({ onSuccess: done(t("maintenance.toast.serviceLogged")), onError });
  const logCustom = useLogCustomService({ onSuccess: done(t("maintenance.toast.customServiceLogged")), onError });
  const update = useUpdateServiceLog({ onSuccess: done(t("maintenance.toast.serviceUpdated")), onError });
  const busy = logScheduled.isPending || logCustom.isPending || update.isPending;

  const submit = (event: FormEvent) => {
    event.preventDefault();
    const found: Problems = {};
    if (named && draft.name.trim() === "") found.name = t("maintenance.validation.serviceNameRequired");
    if (draft.date === "") found.date = t("maintenance.validation.dateRequired");
    const odometer = readWholeNumber(draft.odometer);
    if (!odometer.ok) {
      found.odometer =
        odometer.problem === "blank" ? t("maintenance.validation.odometerRequired") : t("maintenance.validation.odometerInvalid");
    }
    setProblems(found);
    if (Object.keys(found).length > 0 || !odometer.ok) return;
    const common = { service_date: draft.date, odometer_km: odometer.value, notes: notesOrNull(draft.notes) };
    if (target.kind === "scheduled") logScheduled.mutate({ input: { task_id: target.task.id, ...common } });
    else if (target.kind === "custom") {
      logCustom.mutate({ input: { vehicle_id: target.vehicle.id, custom_service_name: draft.name.trim(), ...common } });
    } else {
      update.mutate({ input: { log_id: target.entry.id, ...common, custom_service_name: named ? draft.name.trim() : null } });
    }
  };

  const set = (field: keyof ServiceDraft) => (text: string) => setDraft((current) => ({ ...current, [field]: text }));
  return (
    <form onSubmit={submit} noValidate className="flex flex-col gap-4">
      {named && (
        <FormField label={t("maintenance.customService.name")} error={problems.name}>
          {(control) => (
            <input
              {...control}
              value={draft.name}
              placeholder={t("maintenance.customService.namePlaceholder")}
              onChange={(event) => set("name")(event.target.value)}
              className={CONTROL_CLASS}
            />
          )}
        </FormField>
      )}
      <FormField label={t("maintenance.logService.date")} error={problems.date}>
        {(control) => (
          <DateInput {...control} value={draft.date} onChange={set("date")} className={CONTROL_CLASS} />
        )}
      </FormField>
      <FormField label={t("maintenance.logService.odometer")} error={problems.odometer}>
        {(control) => (
          <input {...control} inputMode="numeric" value={draft.odometer} onChange={(event) => set("odometer")(event.target.value)} className={CONTROL_CLASS} />
        )}
      </FormField>
      <FormField label={t("maintenance.logService.notes")} error={problems.notes}>
        {(control) => (
          <textarea {...control} value={draft.notes} rows={3} onChange={(event) => set("notes")(event.target.value)} className={`${CONTROL_CLASS} h-auto py-2`} />
        )}
      </FormField>
      <PanelButtons busy={busy} onCancel={onClose} saveLabel={t("maintenance.logService.save")} />
    </form>
  );
}
