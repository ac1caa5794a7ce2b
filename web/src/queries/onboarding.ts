// Set-up of a new profile: whether "/" should lead to it.
import { queryOptions } from "@tanstack/react-query";
import { invoke } from "../bridge";

export const onboardingQueries = {
  status: () =>
    queryOptions({ queryKey: ["check_onboarding_status"], queryFn: () => invoke("check_onboarding_status") }),
};
