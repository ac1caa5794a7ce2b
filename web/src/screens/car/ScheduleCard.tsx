// The vehicle's schedule: each task with its intervals, due text and status,
// "Log service" and "Edit interval"; "Add service" opens the task panel.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { Card } from "../../components/Card";
import { EmptyState } from "../../components/EmptyState";
import { SECONDARY_BUTTON } from "../../components/FormField";
import { StatusBadge } from "../../components/StatusBadge";
import type { MaintenanceTaskStatus, VehicleWithTasks } from "../../records";
import { AddTaskPanel, EditIntervalPanel } from "./TaskPanels";
import { dueText, STATUS_LABEL_KEYS, STATUS_TONES, taskName, tasksByUrgency } from "./maintenanceText";

interface ScheduleCardProps {
  entry: VehicleWithTasks;
  onLog: (task: MaintenanceTaskStatus) => void;
}

export function ScheduleCard({ entry, onLog }: ScheduleCardProps) {
  const { t, i18n } = useTranslation();
  const [adding, setAdding] = useState(false);
  const [editing, setEditing] = useState<MaintenanceTaskStatus | null>(null);
  const tasks = tasksByUrgency(entry.tasks, t, i18n.language);
  const needing = tasks.filter((task) => task.status !== "ok").length;

  return (
    <Card
      title={t("maintenance.garage.viewSchedule")}
      action={
        <button type="button" onClick={() => setAdding(true)} className={SECONDARY_BUTTON}>
          {t("maintenance.schedule.addService")}
        </button>
      }
    >
      {tasks.length === 0 ? (
        <EmptyState title={t("maintenance.schedule.empty")} body={t("maintenance.schedule.emptyHint")} />
      ) : (
        <>
          <p className="text-caption text-ink-dim">
            {needing === 0 ? t("maintenance.garage.allOnTrack") : t("maintenance.schedule.summary", { count: tasks.length, attention: needing })}
          </p>
          <ul className="divide-y divide-line">
            {tasks.map((task) => {
              const name = taskName(task, t);
              const status = t(STATUS_LABEL_KEYS[task.status]);
              return (
                <li key={task.id} aria-label={t("maintenance.a11y.taskRow", { task: name, status })} className="flex flex-wrap items-center gap-3 py-2">
                  <div className="min-w-0 flex-1">
                    <p className="text-body text-ink">{name}</p>
                    <p className="text-caption text-ink-dim">{dueText(task, t, i18n.language) ?? status}</p>
                  </div>
                  <StatusBadge tone={STATUS_TONES[task.status]}>{status}</StatusBadge>
                  <button type="button" onClick={() => onLog(task)} className={SECONDARY_BUTTON} aria-label={`${t("maintenance.actions.logService")}: ${name}`}>
                    {t("maintenance.actions.logService")}
                  </button>
                  <button type="button" onClick={() => setEditing(task)} className={SECONDARY_BUTTON} aria-label={`${t("maintenance.actions.editInterval")}: ${name}`}>
                    {t("maintenance.actions.editInterval")}
                  </button>
                </li>
              );
            })}
          </ul>
        </>
      )}
      <AddTaskPanel open={adding} onClose={() => setAdding(false)} fleetEntry={entry} />
      <EditIntervalPanel task={editing} onClose={() => setEditing(null)} />
    </Card>
  );
}
