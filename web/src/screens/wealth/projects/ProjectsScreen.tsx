// Projects: savings goals in priority order with their pace, the suggested
// monthly split, and each goal's contributions. Tracking a goal never moves
// money; every figure is a reply of the project commands.
import { useQuery } from "@tanstack/react-query";
import { useCallback, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { toast } from "sonner";
import { Card, QueryState } from "../../../components/Card";
import { ConfirmDialog } from "../../../components/ConfirmDialog";
import { EmptyState } from "../../../components/EmptyState";
import { PRIMARY_BUTTON } from "../../../components/FormField";
import { SurfaceHeading } from "../../../components/SurfaceHeading";
import { projectQueries, useArchiveProject, useRemoveProjectImage } from "../../../queries/projects";
import type { Project, ProjectPace, ProjectSavedTotal } from "../../../records";
import { ProjectAdvicePanel } from "./ProjectAdvicePanel";
import { ProjectDetails } from "./ProjectDetails";
import { ProjectFormPanel, type FormTarget } from "./ProjectFormPanel";
import { ProjectImageTile } from "./ProjectImageTile";
import { MenuItem, ProjectList, type ProjectRowData } from "./ProjectList";
import { SuggestedSplitSection } from "./SuggestedSplit";

export function ProjectsScreen() {
  const { t } = useTranslation();
  const projects = useQuery(projectQueries.projects());
  const [form, setForm] = useState<FormTarget>(null);
  const [archiving, setArchiving] = useState<Project | null>(null);
  const archive = useArchiveProject({
    onSuccess: () => {
      toast.success(t("toast.saveSuccess"));
      setArchiving(null);
    },
    onError: () => toast.error(t("toast.saveFailed")),
  });
  return (
    <div className="flex flex-col gap-section-gap">
      <header className="flex flex-wrap items-start justify-between gap-3">
        <div className="space-y-1">
          <SurfaceHeading>{t("nav.projects")}</SurfaceHeading>
          <p className="text-caption text-ink-dim">{t("projects.subtitle")}</p>
        </div>
        <button type="button" className={PRIMARY_BUTTON} onClick={() => setForm("new")}>
          {t("projects.addProject")}
        </button>
      </header>
      <SuggestionArea />
      <Card>
        <QueryState
          query={projects}
          lines={4}
          isEmpty={(list) => list.length === 0}
          empty={<EmptyState title={t("projects.emptyTitle")} body={t("projects.emptyDescription")} />}
        >
          {(list) => <Projects projects={list} onEdit={setForm} onArchive={setArchiving} />}
        </QueryState>
      </Card>
      <ProjectFormPanel target={form} onClose={() => setForm(null)} />
      <ConfirmDialog
        open={archiving !== null}
        onOpenChange={(open) => !open && setArchiving(null)}
        title={t("projects.archiveTitle")}
        description={t("projects.archiveDescription")}
        confirmLabel={t("projects.archive")}
        busy={archive.isPending}
        onConfirm={() => archiving && archive.mutate({ id: archiving.id })}
      />
    </div>
  );
}

function SuggestionArea() {
  const suggestion = useQuery(projectQueries.suggestion());
  // The split is an offer: while it loads or when it cannot be read, the list stands alone.
  return suggestion.data ? <SuggestedSplitSection allocation={suggestion.data} /> : null;
}

export function projectRows(projects: readonly Project[], totals: readonly ProjectSavedTotal[], paces: readonly ProjectPace[]): ProjectRowData[] {
  const saved = new Map(totals.map((total) => [total.project_id, total.saved_cents]));
  const pace = new Map(paces.map((each) => [each.project_id, each]));
  return projects.map((project) => ({ project, savedCents: saved.get(project.id) ?? 0, pace: pace.get(project.id) }));
}

interface ProjectsProps {
  projects: readonly Project[];
  onEdit: (project: Project) => void;
  onArchive: (project: Project) => void;
}

function Projects({ projects, onEdit, onArchive }: ProjectsProps) {
  const { t } = useTranslation();
  const totals = useQuery(projectQueries.savedTotals());
  const paces = useQuery(projectQueries.pace());
  const thumbnails = useQuery(projectQueries.thumbnails());
  const rows = projectRows(projects, totals.data ?? [], paces.data ?? []);
  const thumbs = useMemo(() => new Map(thumbnails.data?.map((thumb) => [thumb.project_id, thumb])), [thumbnails.data]);
  const [imageErrors, setImageErrors] = useState<ReadonlyMap<number, string>>(new Map());
  const setImageError = useCallback(
    (projectId: number, message: string | null) =>
      setImageErrors((current) => {
        const next = new Map(current);
        if (message === null) next.delete(projectId);
        else next.set(projectId, message);
        return next;
      }),
    [],
  );
  const [removingImage, setRemovingImage] = useState<Project | null>(null);
  // What each row draws beyond its figures, kept while what it shows is the
  // same, so the list's memoised rows are not all drawn again after a save.
  const details = useCallback((row: ProjectRowData) => <ProjectDetails row={row} advice={<ProjectAdvicePanel row={row} />} />, []);
  const tile = useCallback(
    (project: Project) => <ProjectImageTile project={project} thumbnail={thumbs.get(project.id)} onError={(message) => setImageError(project.id, message)} />,
    [thumbs, setImageError],
  );
  const note = useCallback(
    (project: Project) =>
      imageErrors.has(project.id) && (
        <p role="alert" className="mt-1 ml-10 text-caption text-over-ink">
          {imageErrors.get(project.id)}
        </p>
      ),
    [imageErrors],
  );
  const extraMenu = useCallback(
    (project: Project) => thumbs.has(project.id) && <MenuItem onSelect={() => setRemovingImage(project)}>{t("projects.image.removeAction")}</MenuItem>,
    [thumbs, t],
  );
  const removeImage = useRemoveProjectImage({
    onSuccess: () => {
      toast.success(t("toast.deleteSuccess"));
      setRemovingImage(null);
    },
    onError: () => toast.error(t("toast.deleteFailed")),
  });
  return (
    <div className="flex flex-col gap-2">
      {projects.length >= 2 && <p className="text-caption text-ink-dim">{t("projects.reorderHint")}</p>}
      <ProjectList
        rows={rows}
        onEdit={onEdit}
        onArchive={onArchive}
        details={details}
        tile={tile}
        note={note}
        extraMenu={extraMenu}
      />
      <ConfirmDialog
        open={removingImage !== null}
        onOpenChange={(open) => !open && setRemovingImage(null)}
        title={t("projects.image.removeTitle")}
        description={t("projects.image.removeDescription")}
        confirmLabel={t("projects.image.removeAction")}
        busy={removeImage.isPending}
        onConfirm={() => removingImage && removeImage.mutate({ project_id: removingImage.id })}
      />
    </div>
  );
}
