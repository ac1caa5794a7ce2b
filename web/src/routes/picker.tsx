// "/picker": the profile picker, outside the frame. Its loader starts the
// same reads the screen shows; it does not wait for them, because the screen
// shows each read's own state (a list that cannot be read is a message inside
// the picker, an open profile not known yet keeps delete waiting).
import { createRoute, type ErrorComponentProps } from "@tanstack/react-router";
import { profileQueries } from "../queries/profiles";
import { PickerScreen } from "../screens/picker/PickerScreen";
import { validatePickerSearch } from "../search";
import { RouteError } from "../shell/RouteError";
import { rootRoute } from "./root";

function PickerError(props: ErrorComponentProps) {
  return (
    <main id="main-content" tabIndex={-1} className="h-full overflow-y-auto bg-bg px-page-x py-10 outline-none">
      <div className="mx-auto max-w-[480px]">
        <RouteError {...props} />
      </div>
    </main>
  );
}

export const pickerRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: "/picker",
  validateSearch: validatePickerSearch,
  loader: ({ context: { queryClient } }) => {
    void queryClient.prefetchQuery(profileQueries.datasets());
    void queryClient.prefetchQuery(profileQueries.activeDatasetId());
    void queryClient.prefetchQuery(profileQueries.session());
  },
  component: PickerScreen,
  errorComponent: PickerError,
});
