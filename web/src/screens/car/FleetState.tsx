// The fleet read's loading and error states, shared by the dashboard and the
// garage; the content gets every vehicle with its tasks.
import type { ReactNode } from "react";
import { Card, CardError, CardPlaceholder } from "../../components/Card";
import type { FleetRead } from "../../queries/vehicles";
import type { VehicleWithTasks } from "../../records";

export function FleetState({ fleet, children }: { fleet: FleetRead; children: (vehicles: VehicleWithTasks[]) => ReactNode }) {
  if (fleet.isPending) {
    return (
      <Card>
        <CardPlaceholder lines={4} />
      </Card>
    );
  }
  if (fleet.isError || !fleet.vehicles) {
    return (
      <Card>
        <CardError onRetry={fleet.refetch} />
      </Card>
    );
  }
  return <>{children(fleet.vehicles)}</>;
}
