// Car: its dashboard and the maintenance garage; the old "/maintenance" path
// forwards to the dashboard.
import { createRoute, redirect } from "@tanstack/react-router";
import { validateGarageSearch } from "../search";
import { NotAvailable } from "../shell/NotAvailable";
import { RouteError } from "../shell/RouteError";
import { pendingScreen } from "./build";
import { shellRoute } from "./shell";

const carRoute = createRoute({ getParentRoute: () => shellRoute, path: "/car" });

const garageRoute = createRoute({
  getParentRoute: () => carRoute,
  path: "garage",
  validateSearch: validateGarageSearch,
  component: () => <NotAvailable titleKey="nav.maintenanceGarage" />,
  errorComponent: RouteError,
});

const maintenanceRoute = createRoute({
  getParentRoute: () => shellRoute,
  path: "/maintenance",
  beforeLoad: () => {
    throw redirect({ to: "/car", replace: true });
  },
});

export const carSection = [
  carRoute.addChildren([
pendingScreen(carRoute, "/", "nav.carDashboard"), garageRoute]),
  maintenanceRoute,
] as const;
