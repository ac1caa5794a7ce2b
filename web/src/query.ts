// The page's query cache. Every read command's reply is cached under a key
// whose head is the command's name (then its arguments), so a write refreshes
// exactly the names it affects and a profile switch can drop everything.
import { QueryClient } from "@tanstack/react-query";
import { PROFILE_BOUND_KEYS, removeStored } from "./storage";

export function createQueryClient(): QueryClient {
  return new QueryClient({
    defaultOptions: {
      queries: {
        // Figures change only through the page's own writes and the core's
        // events, and both refresh the keys they touch.
        staleTime: Infinity,
        // The core is in-process: a failed read fails again at once, and the
        // screen should show its error state without waiting for retries.
        retry: false,
        refetchOnWindowFocus: false,
      },
      mutations: { retry: false },
    },
  });
}

/**
 * Forgets everything of the profile that was open: every cached reply and the
 * profile-bound local keys (kept when the same profile was reopened). Screens still on view lose their data at once and
 * read again, so no figure of the previous profile stays on screen.
 */
export async function clearProfileData(client: QueryClient, { keepLocalKeys = false } = {}): Promise<void> {
  if (!keepLocalKeys) for (const key of PROFILE_BOUND_KEYS) removeStored(key);
  await client.cancelQueries();
  client.removeQueries({ type: "inactive" });
  void client.resetQueries();
}
