// How vehicles and tasks are named, what a task's due text says, and which
// tasks are the most urgent. Pure: the screens pass the translation function.
import type { TFunction } from "i18next";
import type { Tone } from "../../components/Meter";
import { formatIsoDate } from "../../dates";
import type { MaintenanceStatus, MaintenanceTaskStatus, Vehicle, VehicleWithTasks } from "../../records";
import { numberFormat } from "../../formatters";

/** Days up to which an overdue or coming date is counted rather than given. */
const COUNTED_DAYS = 14;

/** Year, make and model from the parts present, else the nickname, else "Vehicle". */
export function vehicleName(vehicle: Pick<Vehicle, "year" | "make" | "model" | "nickname">, t: TFunction): string {
  const parts = [vehicle.year == null ? "" : String(vehicle.year), vehicle.make?.trim() ?? "", vehicle.model?.trim() ?? ""];
  const joined = parts.filter((part) => part !== "").join(" ");
  return joined || vehicle.nickname.trim() || t("maintenance.vehicleFallback");
}

/** The task's own name, else its catalog name; a key the tables lack is shown as it is. */
export function taskName(task: { custom_task_name?: string | null; task_type_key: string }, t: TFunction): string {
  if (task.custom_task_name) return task.custom_task_name;
  return t(`maintenance.tasks.${task.task_type_key}`, { defaultValue: task.task_type_key });
}

type DueTask = Pick<MaintenanceTaskStatus, "status" | "km_remaining" | "days_remaining" | "next_due_date" | "last_service_date">;

function kilometreText(task: DueTask, km: number, t: TFunction, language: string): string {
  const count = numberFormat(language).format(Math.abs(km));
  if (task.status === "overdue" || km < 0) return t("maintenance.nextDue.kmOverdue", { count });
  if (task.status === "due" || km === 0) return t("maintenance.nextDue.dueNow");
  return t("maintenance.nextDue.kmRemaining", { count });
}

function dayText(task: DueTask, days: number, t: TFunction, language: string): string {
  const onDate = task.next_due_date
    ? t("maintenance.nextDue.dueOnDate", { date: formatIsoDate(task.next_due_date, language) })
    : null;
  if (task.status === "overdue" || days < 0) {
    const overdue = t("maintenance.nextDue.daysOverdue", { count: Math.abs(days) });
    return Math.abs(days) <= COUNTED_DAYS ? overdue : (onDate ?? overdue);
  }
  if (task.status === "due" || days === 0) return t("maintenance.nextDue.dueToday");
  const coming = t("maintenance.nextDue.daysRemaining", { count: days });
  return days <= COUNTED_DAYS ? coming : (onDate ?? coming);
}

/** Days when they come no later than the kilometres, else kilometres; null without either. */
function measureText(task: DueTask, t: TFunction, language: string): string | null {
  const km = task.km_remaining ?? null;
  const days = task.days_remaining ?? null;
  if (km !== null && days !== null) return days <= km ? dayText(task, days, t, language) : kilometreText(task, km, t, language);
  if (days !== null) return dayText(task, days, t, language);
  if (km !== null) return kilometreText(task, km, t, language);
  return null;
}

/**
 * What is due and when; null for a serviced task without a measure (its
 * status label then stands in its place).
 */
export function dueText(task: DueTask, t: TFunction, language: string): string | null {
  const measure = measureText(task, t, language);
  if (task.last_service_date == null) {
    const never = t("maintenance.nextDue.notYetServiced");
    return measure === null ? never : `${never} · ${measure}`;
  }
  return measure;
}

export const STATUS_LABEL_KEYS: Record<MaintenanceStatus, string> = {
  overdue: "maintenance.status.overdue",
  due: "maintenance.status.due",
  upcoming: "maintenance.status.upcoming",
  ok: "maintenance.status.ok",
};

export const STATUS_TONES: Record<MaintenanceStatus, Tone> = {
  overdue: "over",
  due: "over",
  upcoming: "caution",
  ok: "good",
};

const URGENCY: Record<MaintenanceStatus, number> = { overdue: 0, due: 1, upcoming: 2, ok: 3 };

/** The worst of the statuses; "ok" for none. */
export function worstStatus(statuses: readonly MaintenanceStatus[]): MaintenanceStatus {
  return statuses.reduce<MaintenanceStatus>((worst, status) => (URGENCY[status] < URGENCY[worst] ? status : worst), "ok");
}

/** A vehicle's tasks, the most urgent first, then by name. */
export function tasksByUrgency(tasks: readonly MaintenanceTaskStatus[], t: TFunction, language: string): MaintenanceTaskStatus[] {
  const collator = new Intl.Collator(language);
  return tasks
    .map((task) => ({ task, name: taskName(task, t) }))
    .sort((a, b) => URGENCY[a.task.status] - URGENCY[b.task.status] || collator.compare(a.name, b.name))
    .map(({ task }) => task);
}

export interface UrgentTask {
  vehicle: Vehicle;
  vehicleName: string;
  task: MaintenanceTaskStatus;
  taskName: string;
}

/** Every task that is not "ok": overdue, due, upcoming, then by vehicle name, then by task name. */
export function tasksNeedingAttention(fleet: readonly VehicleWithTasks[], t: TFunction, language: string): UrgentTask[] {
  const rows = fleet.flatMap(({ vehicle, tasks }) =>
    tasks
      .filter((task) => task.status !== "ok")
      .map((task) => ({ vehicle, vehicleName: vehicleName(vehicle, t), task, taskName: taskName(task, t) })),
  );
  const collator = new Intl.Collator(language);
  return rows.sort(
    (a, b) =>
      URGENCY[a.task.status] - URGENCY[b.task.status] ||
      collator.compare(a.vehicleName, b.vehicleName) ||
      collator.compare(a.taskName, b.taskName),
  );
}
