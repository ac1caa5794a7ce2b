// The page's providers, in start-up order: translations, the theme on the
// root element, the query cache, the core's events, the router and the
// toaster. The router's gates run before the first screen is shown.
import { QueryClientProvider, type QueryClient } from "@tanstack/react-query";
import { RouterProvider } from "@tanstack/react-router";
import type { i18n as I18n } from "i18next";
import { useEffect } from "react";
import { I18nextProvider } from "react-i18next";
import { Toaster } from "sonner";
import { SLIDE_OVER_WIDTH, useSlideOverOpen } from "./components/slideOverPresence";
import { subscribeToCoreEvents } from "./events";
import { applyTheme, followSystemTheme, resolvedTheme, usePreferences } from "./preferences";
import type { AppRouter } from "./router";

interface AppProps {
  i18n: I18n;
  queryClient: QueryClient;
  router: AppRouter;
}

/** The toasts' place: the bottom right, moved left of an open side panel so they never cover its buttons. */
function useToastOffset() {
  const panelOpen = useSlideOverOpen();
  return panelOpen ? { right: SLIDE_OVER_WIDTH + TOAST_MARGIN, bottom: TOAST_MARGIN } : TOAST_MARGIN;
}
const TOAST_MARGIN = 24;

export function App({ i18n, queryClient, router }: AppProps) {
  const { theme } = usePreferences();
  const toastOffset = useToastOffset();

  useEffect(() => {
    applyTheme();
    return followSystemTheme();
  }, []);

  useEffect(
    () => subscribeToCoreEvents({ queryClient, i18n, goHome: () => void router.navigate({ to: "/" }) }),
    [queryClient, i18n, router],
  );

  return (
    <I18nextProvider i18n={i18n}>
      <QueryClientProvider client={queryClient}>
        <RouterProvider router={router} />
        <Toaster
          position="bottom-right"
          duration={4000}
          visibleToasts={1}
          offset={toastOffset}
          theme={resolvedTheme(theme)}
          toastOptions={{
            style: {
              background: "var(--card)",
              color: "var(--ink)",
              borderColor: "var(--line)",
              boxShadow: "var(--floating-shadow)",
              fontFamily: "var(--font-sans)",
            },
          }}
        />
      </QueryClientProvider>
    </I18nextProvider>
  );
}
