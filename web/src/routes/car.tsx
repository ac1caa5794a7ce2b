// Car: its dashboard and the maintenance garage; the old "/maintenance" path
// forwards to the dashboard.
import { createRoute, redirect } from "@tanstack/react-router";
import { vehicleQueries } from "../queries/vehicles";
import { CarDashboard } from "../screens/car/CarDashboard";
import { GarageScreen } from "../screens/car/GarageScreen";
import { validateGarageSearch } from "../search";
import { RouteError } from "../shell/RouteError";
import { shellRoute } from "./shell";

const carRoute = createRoute({ getParentRoute: () => shellRoute, path: "/car" });

const carDashboardRoute = createRoute({
  getParentRoute: () => carRoute,
  path: "/",
  loader: ({ context }) => void context.queryClient.prefetchQuery(vehicleQueries.fleet()),
  component: CarDashboard,
  errorComponent: RouteError,
});

const garageRoute = createRoute({
  getParentRoute: () => carRoute,
  path: "garage",
  validateSearch: validateGarageSearch,
  loader: ({ context }) => {
    void context.queryClient.prefetchQuery(vehicleQueries.fleet());
    void context.queryClient.prefetchQuery(vehicleQueries.catalogStatus());
  },
  component: GarageScreen,
  errorComponent: RouteError,
});

const maintenanceRoute = createRoute({
  getParentRoute: () => shellRoute,
  path: "/maintenance",
  beforeLoad: () => {
    throw redirect({ to: "/car", replace: true });
  },
});

export const carSection = [carRoute.addChildren([carDashboardRoute, garageRoute]), maintenanceRoute] as const;
