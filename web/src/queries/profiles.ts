// Reads about profiles, the session and the signed-in account, keyed by
// command name.
import { queryOptions } from "@tanstack/react-query";
import { invoke } from "../bridge";

const FIVE_MINUTES = 5 * 60 * 1000;

export const profileQueries = {
  datasets: () => queryOptions({ queryKey: ["list_datasets"], queryFn: () => invoke("list_datasets") }),
  activeDatasetId: () =>
    queryOptions({ queryKey: ["get_active_dataset_id"], queryFn: () => invoke("get_active_dataset_id") }),
  activeProfile: () => queryOptions({ queryKey: ["get_active_profile"], queryFn: () => invoke("get_active_profile") }),
  session: () => queryOptions({ queryKey: ["get_auth_session"], queryFn: () => invoke("get_auth_session") }),
  avatar: () => queryOptions({ queryKey: ["get_user_avatar"], queryFn: () => invoke("get_user_avatar") }),
  premium: () =>
    queryOptions({
      queryKey: ["get_cloud_ai_premium"],
      queryFn: () => invoke("get_cloud_ai_premium"),
      // Read at most every five minutes and never retried: the flag only tints the avatar.
      staleTime: FIVE_MINUTES,
      retry: false,
    }),
};

export const onboardingQueries = {
  status: () =>
    queryOptions({ queryKey: ["check_onboarding_status"], queryFn: () => invoke("check_onboarding_status") }),
};
