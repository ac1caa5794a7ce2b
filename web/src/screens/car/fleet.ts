// The dashboard's counts over every vehicle's tasks.
import type { MaintenanceStatus, VehicleWithTasks } from "../../records";
import { worstStatus } from "./maintenanceText";

export interface ChecklistStep {
  labelKey: string;
  done: boolean;
}

/** Add a car, review a schedule, log a service: each done once any vehicle shows it. */
export function checklistSteps(vehicles: readonly VehicleWithTasks[]): ChecklistStep[] {
  const tasks = vehicles.flatMap((entry) => entry.tasks);
  return [
    { labelKey: "maintenance.onboarding.checkAddCar", done: vehicles.length > 0 },
    { labelKey: "maintenance.onboarding.checkReviewSchedule", done: tasks.length > 0 },
    { labelKey: "maintenance.onboarding.checkLogService", done: tasks.some((task) => task.last_service_date != null) },
  ];
}

export interface FleetMetrics {
  needsAttention: number;
  onTrack: number;
  worst: MaintenanceStatus;
}

export function fleetMetrics(vehicles: readonly VehicleWithTasks[]): FleetMetrics {
  const statuses = vehicles.flatMap((entry) => entry.tasks.map((task) => task.status));
  const onTrack = statuses.filter((status) => status === "ok").length;
  return { needsAttention: statuses.length - onTrack, onTrack, worst: worstStatus(statuses) };
}
