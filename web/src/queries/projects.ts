// Savings projects: the active list with its saved totals, paces and
// pictures, one project's contributions, the suggested monthly split, and
// every write of the Projects screen. Each write refreshes what its row of the
// refresh table names, so the screen never shows a stale total.
import { queryOptions } from "@tanstack/react-query";
import { invoke, type CommandArgs, type CommandReply, type Commands } from "../bridge";
import { useCommandWrite } from "./refresh";
import type { WriteOptions } from "./write";

export const projectQueries = {
  projects: () => queryOptions({ queryKey: ["get_projects"], queryFn: () => invoke("get_projects") }),
  savedTotals: () =>
    queryOptions({ queryKey: ["get_project_saved_totals"], queryFn: () => invoke("get_project_saved_totals") }),
  pace: () => queryOptions({ queryKey: ["get_project_pace"], queryFn: () => invoke("get_project_pace") }),
  thumbnails: () =>
    queryOptions({ queryKey: ["get_project_thumbnails"], queryFn: () => invoke("get_project_thumbnails") }),
  contributions: (projectId: number) =>
    queryOptions({
      queryKey: ["get_project_contributions", projectId],
      queryFn: () => invoke("get_project_contributions", { project_id: projectId }),
    }),
  suggestion: () =>
    queryOptions({ queryKey: ["get_suggested_allocation"], queryFn: () => invoke("get_suggested_allocation") }),
  aiConfig: () => queryOptions({ queryKey: ["get_ai_config"], queryFn: () => invoke("get_ai_config") }),
  /**
   * Advice is asked for on request only, once for the figures it was asked
   * with: kept until the cache is cleared or the project's figures change,
   * and never asked again by itself (each request may cost the person).
   */
  advice: (args: CommandArgs<"generate_project_advice">) =>
    queryOptions({
      queryKey: ["generate_project_advice", args],
      queryFn: () => invoke("generate_project_advice", args),
      staleTime: Infinity,
      gcTime: Infinity,
      retry: false,
      refetchOnWindowFocus: false,
      refetchOnReconnect: false,
      refetchOnMount: false,
    }),
};

type Write<C extends keyof Commands> = WriteOptions<CommandReply<C>, CommandArgs<C>>;

export type ProjectFields = CommandArgs<"create_project">;
export const useCreateProject = (options: Write<"create_project"> = {}) =>
  useCommandWrite("create_project", (input: ProjectFields) => input, options);
export const useUpdateProject = (options: Write<"update_project"> = {}) =>
  useCommandWrite("update_project", (input: CommandArgs<"update_project">) => input, options);
export const useArchiveProject = (options: Write<"archive_project"> = {}) =>
  useCommandWrite("archive_project", (input: CommandArgs<"archive_project">) => input, options);
export const useReorderProjects = (options: Write<"reorder_projects"> = {}) =>
  useCommandWrite("reorder_projects", (input: CommandArgs<"reorder_projects">) => input, options);

export const useCreateContribution = (options: Write<"create_project_contribution"> = {}) =>
  useCommandWrite("create_project_contribution", (input: CommandArgs<"create_project_contribution">) => input, options);
export const useDeleteContribution = (options: Write<"delete_project_contribution"> = {}) =>
  useCommandWrite("delete_project_contribution", (input: CommandArgs<"delete_project_contribution">) => input, options);

export const useConfirmAllocations = (options: Write<"confirm_project_allocations"> = {}) =>
  useCommandWrite("confirm_project_allocations", (input: CommandArgs<"confirm_project_allocations">) => input, options);
export const useSkipSuggestion = (options: WriteOptions<CommandReply<"skip_suggested_allocation_for_month">, void> = {}) =>
  useCommandWrite("skip_suggested_allocation_for_month", () => ({}), options);
export const useClearSuggestionSkip = (options: WriteOptions<null, void> = {}) =>
  useCommandWrite("clear_suggested_allocation_skip", () => ({}), options);

export const useSetProjectImage = (options: Write<"set_project_image"> = {}) =>
  useCommandWrite("set_project_image", (input: CommandArgs<"set_project_image">) => input, options);
export const useRemoveProjectImage = (options: Write<"remove_project_image"> = {}) =>
  useCommandWrite("remove_project_image", (input: CommandArgs<"remove_project_image">) => input, options);

/** Checks a picked file before it is stored; refuses with the image's field. */
export const validateProjectImage = (filePath: string) => invoke("validate_project_image", { file_path: filePath });
