// Set-up of a new profile: whether "/" should lead to it, and its end.
import { queryOptions, useQueryClient } from "@tanstack/react-query";
import { invoke, type CommandReply } from "../bridge";
import type { OnboardingStatus } from "../records";
import { useCommandWrite } from "./refresh";
import type { WriteOptions } from "./write";

export const onboardingQueries = {
  status: () =>
    queryOptions({ queryKey: ["check_onboarding_status"], queryFn: () => invoke("check_onboarding_status") }),
};

/**
 * Ends set-up ("Finish" and "Finish later"). Until the status is read again it
 * counts as finished but incomplete, so "/" no longer leads back to set-up.
 */
export function useCompleteOnboarding(options: WriteOptions<CommandReply<"complete_onboarding">, void> = {}) {
  const queryClient = useQueryClient();
  return useCommandWrite("complete_onboarding", () => ({}), {
    ...options,
    onSuccess: (reply, input) => {
      const finished: OnboardingStatus = { needs_onboarding: false, setup_incomplete: true };
      queryClient.setQueryData(onboardingQueries.status().queryKey, finished);
      return options.onSuccess?.(reply, input);
    },
  });
}
