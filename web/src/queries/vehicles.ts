// Vehicles, their maintenance schedules, service logs and the make and model
// catalog.
import { queryOptions, useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { invoke, type CommandArgs, type CommandName, type CommandReply } from "../bridge";
import type { VehicleWithTasks } from "../records";
import type { CommandError } from "../errors";
import { refreshAfter, useCommandWrite } from "./refresh";
import { writeKey, type WriteOptions } from "./write";

export const vehicleQueries = {
  /**
   * Every vehicle with its tasks, in the list's order: the list, then each
   * vehicle's read, all sent at once (the core answers them in parallel), kept
   * as one reply so the screens draw once, not once a vehicle. Refreshed with
   * "get_vehicle", whose reads it is.
   */
  fleet: () =>
    queryOptions({
      queryKey: ["get_vehicle", "fleet"],
      queryFn: async (): Promise<VehicleWithTasks[]> => {
        const list = await invoke("get_vehicles");
        return Promise.all(list.map((vehicle) => invoke("get_vehicle", { id: vehicle.id })));
      },
    }),
  history: (vehicleId: number) =>
    queryOptions({
      queryKey: ["get_service_history", vehicleId],
      queryFn: () => invoke("get_service_history", { vehicle_id: vehicleId }),
    }),
  baselines: () =>
    queryOptions({ queryKey: ["get_maintenance_task_baselines"], queryFn: () => invoke("get_maintenance_task_baselines") }),
  catalogStatus: () =>
    queryOptions({ queryKey: ["get_vehicle_catalog_status"], queryFn: () => invoke("get_vehicle_catalog_status") }),
  makes: () => queryOptions({ queryKey: ["get_vehicle_makes"], queryFn: () => invoke("get_vehicle_makes") }),
  models: (make: string, year: number) =>
    queryOptions({
      queryKey: ["get_vehicle_models", make, year],
      queryFn: () => invoke("get_vehicle_models", { make, year }),
    }),
};

export interface FleetRead {
  /** Every vehicle with its tasks, in the list's order; undefined until all have answered. */
  vehicles: VehicleWithTasks[] | undefined;
  isPending: boolean;
  isError: boolean;
  refetch: () => unknown;
}

/** The fleet's read as the screens use it. */
export function useFleet(): FleetRead {
  const fleet = useQuery(vehicleQueries.fleet());
  return { vehicles: fleet.data, isPending: fleet.isPending, isError: fleet.isError, refetch: () => void fleet.refetch() };
}

type Options<C extends CommandName, TInput> = WriteOptions<CommandReply<C>, TInput>;
const as = <C extends CommandName>() => (input: CommandArgs<C>) => input;

export const useCreateVehicle = (options: Options<"create_vehicle", CommandArgs<"create_vehicle">> = {}) =>
  useCommandWrite("create_vehicle", as<"create_vehicle">(), options);
export const useUpdateVehicle = (options: Options<"update_vehicle", CommandArgs<"update_vehicle">> = {}) =>
  useCommandWrite("update_vehicle", as<"update_vehicle">(), options);
/**
 * Deleting a vehicle first drops it from the cached fleet and forgets its
 * history, so nothing shows a vehicle that is gone while the refresh that
 * follows reads the fleet again.
 */
export function useDeleteVehicle(options: Options<"delete_vehicle", number> = {}) {
  const queryClient = useQueryClient();
  return useMutation<null, CommandError, number>({
    mutationKey: writeKey("delete_vehicle", options.scope),
    mutationFn: (id) => invoke("delete_vehicle", { id }),
    onSuccess: async (reply, id) => {
      queryClient.setQueryData(vehicleQueries.fleet().queryKey, (fleet) => fleet?.filter((entry) => entry.vehicle.id !== id));
      queryClient.removeQueries({ queryKey: vehicleQueries.history(id).queryKey, exact: true });
      await refreshAfter(queryClient, "delete_vehicle");
      await options.onSuccess?.(reply, id);
    },
    onError: options.onError,
  });
}
export const useUpdateOdometer = (
  options: Options<"update_vehicle_odometer", CommandArgs<"update_vehicle_odometer">> = {},
) => useCommandWrite("update_vehicle_odometer", as<"update_vehicle_odometer">(), options);
export const useAddMaintenanceTask = (options: Options<"add_maintenance_task", CommandArgs<"add_maintenance_task">> = {}) =>
  useCommandWrite("add_maintenance_task", as<"add_maintenance_task">(), options);
export const useUpdateMaintenanceTask = (
  options: Options<"update_maintenance_task", CommandArgs<"update_maintenance_task">> = {},
) => useCommandWrite("update_maintenance_task", as<"update_maintenance_task">(), options);
export const useLogMaintenanceService = (
  options: Options<"log_maintenance_service", CommandArgs<"log_maintenance_service">> = {},
) => useCommandWrite("log_maintenance_service", as<"log_maintenance_service">(), options);
export const useLogCustomService = (options: Options<"log_custom_service", CommandArgs<"log_custom_service">> = {}) =>
  useCommandWrite("log_custom_service", as<"log_custom_service">(), options);
export const useUpdateServiceLog = (options: Options<"update_service_log", CommandArgs<"update_service_log">> = {}) =>
  useCommandWrite("update_service_log", as<"update_service_log">(), options);
export const useDeleteServiceLog = (options: Options<"delete_service_log", number> = {}) =>
  useCommandWrite("delete_service_log", (logId: number) => ({ log_id: logId }), options);
