// Renders the whole page, as the program starts it, at a path and on a mock
// bridge: translations, query cache, events, router (in-memory history) and
// toaster.
import { render, screen, waitFor } from "@testing-library/react";
import { App } from "../App";
import { installMockBridge, type MockBridge } from "../bridge.mock";
import { createI18n, type Language } from "../i18n";
import { createQueryClient } from "../query";
import { createTestRouter } from "../router";

/** Replies of a profile that has passed the picker and finished set-up. */
export const OPEN_PROFILE_REPLIES = {
  check_picker_gate: { needs_picker: false },
  check_onboarding_status: { needs_onboarding: false, setup_incomplete: false },
  get_active_profile: { dataset_id: "default", kind: "local", label: "Profile 1", is_signed_in: false },
  "plugin:app|version": "0.3.20",
  "plugin:updater|check": null,
};

export function renderApp(path: string, replies: Record<string, unknown> = {}, language: Language = "en") {
  const bridge: MockBridge = installMockBridge({ ...OPEN_PROFILE_REPLIES, ...replies });
  const i18n = createI18n(language);
  const queryClient = createQueryClient();
  const router = createTestRouter(queryClient, path);
  const view = render(<App i18n={i18n} queryClient={queryClient} router={router} />);
  return { ...view, bridge, i18n, queryClient, router };
}

export function currentHref(router: ReturnType<typeof createTestRouter>): string {
  return router.state.location.href;
}

/** Waits until the router has settled on a path. */
export async function waitForPath(router: ReturnType<typeof createTestRouter>, pathname: string) {
  await waitFor(() => expect(router.state.location.pathname).toBe(pathname));
  await waitFor(() => expect(router.state.status).toBe("idle"));
}

export { screen };
