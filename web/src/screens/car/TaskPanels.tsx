// The schedule's panels: add a task from the catalog or of the user's own
// (a name and its intervals), and change a task's intervals with the
// catalog's defaults as a hint.
import { useQuery } from "@tanstack/react-query";
import type { TFunction } from "i18next";
import { useId, useState, type FormEvent, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { toast } from "sonner";
import { CONTROL_CLASS, FormField, PRIMARY_BUTTON, SECONDARY_BUTTON } from "../../components/FormField";
import { SlideOverPanel } from "../../components/SlideOverPanel";
import type { CommandError } from "../../errors";
import { useAddMaintenanceTask, useUpdateMaintenanceTask, vehicleQueries } from "../../queries/vehicles";
import type { MaintenanceTaskStatus, VehicleWithTasks } from "../../records";
import { readIntervals, type IntervalsReading } from "./carForms";
import { taskName } from "./maintenanceText";

type IntervalProblems = Partial<Record<"name" | "km" | "months" | "service", string>>;

/** The message of a refused pair of intervals, under the field it concerns. */
function intervalProblems(reading: Extract<IntervalsReading, { ok: false }>, bothZero: string, invalid: string): IntervalProblems {
  return { [reading.field]: reading.problem === "bothZero" ? bothZero : invalid };
}

/** A refusal of the core about an interval or a name goes under its field; anything else is the toast. */
function coreProblem(error: CommandError, fallback: string): IntervalProblems | null {
  if (error.field === "interval_km") return { km: error.message };
  if (error.field === "interval_months") return { months: error.message };
  if (error.field === "custom_task_name") return { name: error.message };
  if (error.field === "task_type_key") return { service: error.message };
  toast.error(fallback);
  return null;
}

/** What a task panel does after its write: a toast and close, or the refusal under its field. */
function taskWriteOptions(t: TFunction, message: string, onClose: () => void, setProblems: (problems: IntervalProblems) => void) {
  return {
    onSuccess: () => {
      toast.success(t(message));
      onClose();
    },
    onError: (error: CommandError) => setProblems(coreProblem(error, t("toast.saveFailed")) ?? {}),
  };
}

interface IntervalFieldsProps {
  km: string;
  months: string;
  onKm: (text: string) => void;
  onMonths: (text: string) => void;
  problems: IntervalProblems;
  kmLabel: string;
  monthsLabel: string;
}

function IntervalFields({ km, months, onKm, onMonths, problems, kmLabel, monthsLabel }: IntervalFieldsProps) {
  return (
    <div className="grid grid-cols-2 gap-3">
      <FormField label={kmLabel} error={problems.km}>
        {(control) => <input {...control} inputMode="numeric" value={km} onChange={(event) => onKm(event.target.value)} className={CONTROL_CLASS} />}
      </FormField>
      <FormField label={monthsLabel} error={problems.months}>
        {(control) => (
          <input {...control} inputMode="numeric" value={months} onChange={(event) => onMonths(event.target.value)} className={CONTROL_CLASS} />
        )}
      </FormField>
    </div>
  );
}

export function PanelButtons({ busy, onCancel, saveLabel }: { busy: boolean; onCancel: () => void; saveLabel?: ReactNode }) {
  const { t } = useTranslation();
  return (
    <div className="flex justify-end gap-2">
      <button type="button" onClick={onCancel} className={SECONDARY_BUTTON}>
        {t("common.cancel")}
      </button>
      <button type="submit" disabled={busy} className={PRIMARY_BUTTON}>
        {saveLabel ?? t("common.save")}
      </button>
    </div>
  );
}


export function AddTaskPanel({ open, onClose, fleetEntry }: { open: boolean; onClose: () => void; fleetEntry: VehicleWithTasks }) {
  const { t } = useTranslation();
  return (
    <SlideOverPanel
      open={open}
      onOpenChange={(next) => !next && onClose()}
      title={t("maintenance.schedule.addServiceTitle")}
      description={t("maintenance.schedule.addServiceDescription")}
    >
      {open && <AddTaskForm fleetEntry={fleetEntry} onClose={onClose} />}
    </SlideOverPanel>
  );
}

function AddTaskForm({ fleetEntry, onClose }: { fleetEntry: VehicleWithTasks; onClose: () => void }) {
  const { t } = useTranslation();
  const ids = useId();
  const baselines = useQuery(vehicleQueries.baselines());
  const onSchedule = new Set(fleetEntry.tasks.map((task) => task.task_type_key));
  const choices = (baselines.data ?? []).filter((baseline) => !onSchedule.has(baseline.task_type_key));
  const [custom, setCustom] = useState(false);
  const [service, setService] = useState("");
  const [name, setName] = useState("");
  const [km, setKm] = useState("");
  const [months, setMonths] = useState("");
  const [problems, setProblems] = useState<IntervalProblems>({});
  const add = useAddMaintenanceTask(taskWriteOptions(t, "maintenance.toast.taskAdded", onClose, setProblems));

  const submit = (event: FormEvent) => {
    event.preventDefault();
    const vehicleId = fleetEntry.vehicle.id;
    if (!custom) {
      if (service === "") return setProblems({ service: t("maintenance.validation.serviceTypeRequired") });
      setProblems({});
      return add.mutate({ input: { vehicle_id: vehicleId, task_type_key: service } });
    }
    const found: IntervalProblems = name.trim() === "" ? { name: t("maintenance.validation.serviceNameRequired") } : {};
    const intervals = readIntervals(km, months);
    const all = intervals.ok
      ? found
      : { ...found, ...intervalProblems(intervals, t("maintenance.interval.bothZeroError"), t("maintenance.validation.intervalInvalid")) };
    setProblems(all);
    if (Object.keys(all).length > 0 || !intervals.ok) return;
    add.mutate({ input: { vehicle_id: vehicleId, custom_task_name: name.trim(), interval_km: intervals.km, interval_months: intervals.months } });
  };

  return (
    <form onSubmit={submit} noValidate className="flex flex-col gap-4">
      <fieldset className="flex gap-4">
        {[false, true].map((own) => (
          <label key={String(own)} className="flex items-center gap-2 text-body">
            <input type="radio" name={`${ids}-kind`} checked={custom === own} onChange={() => setCustom(own)} />
            {own ? t("maintenance.schedule.customOption") : t("maintenance.schedule.catalogOption")}
          </label>
        ))}
      </fieldset>
      {custom ? (
        <>
          <FormField label={t("maintenance.schedule.customName")} error={problems.name}>
            {(control) => <input {...control} value={name} onChange={(event) => setName(event.target.value)} className={CONTROL_CLASS} />}
          </FormField>
          <IntervalFields
            km={km}
            months={months}
            onKm={setKm}
            onMonths={setMonths}
            problems={problems}
            kmLabel={t("maintenance.template.intervalKm")}
            monthsLabel={t("maintenance.template.intervalMonths")}
          />
          <p className="text-caption text-ink-dim">{t("maintenance.schedule.customIntervalHint")}</p>
        </>
      ) : choices.length === 0 && baselines.isSuccess ? (
        <p className="text-body text-ink-dim">{t("maintenance.schedule.allServicesAdded")}</p>
      ) : (
        <FormField label={t("maintenance.schedule.serviceType")} error={problems.service}>
          {(control) => (
            <select {...control} value={service} onChange={(event) => setService(event.target.value)} className={CONTROL_CLASS}>
              <option value="">{t("maintenance.schedule.selectService")}</option>
              {choices.map((baseline) => (
                <option key={baseline.task_type_key} value={baseline.task_type_key}>
                  {taskName(baseline, t)}
                </option>
              ))}
            </select>
          )}
        </FormField>
      )}
      <PanelButtons busy={add.isPending} onCancel={onClose} />
    </form>
  );
}

export function EditIntervalPanel({ task, onClose }: { task: MaintenanceTaskStatus | null; onClose: () => void }) {
  const { t } = useTranslation();
  return (
    <SlideOverPanel
      open={task !== null}
      onOpenChange={(next) => !next && onClose()}
      title={t("maintenance.dialog.editIntervalTitle")}
      description={t("maintenance.dialog.editIntervalDescription", { task: task ? taskName(task, t) : "" })}
    >
      {task && <EditIntervalForm task={task} onClose={onClose} />}
    </SlideOverPanel>
  );
}

function EditIntervalForm({ task, onClose }: { task: MaintenanceTaskStatus; onClose: () => void }) {
  const { t, i18n } = useTranslation();
  const [km, setKm] = useState(String(task.interval_km));
  const [months, setMonths] = useState(String(task.interval_months));
  const [problems, setProblems] = useState<IntervalProblems>({});
  const update = useUpdateMaintenanceTask(taskWriteOptions(t, "maintenance.toast.intervalUpdated", onClose, setProblems));
  const submit = (event: FormEvent) => {
    event.preventDefault();
    const intervals = readIntervals(km, months);
    if (!intervals.ok) {
      return setProblems(intervalProblems(intervals, t("maintenance.interval.bothZeroError"), t("maintenance.validation.intervalInvalid")));
    }
    setProblems({});
    update.mutate({ task_id: task.id, interval_km: intervals.km, interval_months: intervals.months });
  };
  const hasBaseline = task.default_interval_km > 0 || task.default_interval_months > 0;
  return (
    <form onSubmit={submit} noValidate className="flex flex-col gap-4">
      <IntervalFields
        km={km}
        months={months}
        onKm={setKm}
        onMonths={setMonths}
        problems={problems}
        kmLabel={t("maintenance.interval.kmLabel")}
        monthsLabel={t("maintenance.interval.monthsLabel")}
      />
      {hasBaseline && (
        <p className="text-caption text-ink-dim">
          {t("maintenance.interval.baselineHint", {
            km: task.default_interval_km.toLocaleString(i18n.language),
            months: task.default_interval_months,
          })}
        </p>
      )}
      <PanelButtons busy={update.isPending} onCancel={onClose} />
    </form>
  );
}
