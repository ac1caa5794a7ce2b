// A project's 56-pixel picture: empty or its thumbnail. Clicking it picks a
// PNG or JPEG through the system's file dialog; the file is checked, then
// stored. A refusal is told in the words of its field.
import { useTranslation } from "react-i18next";
import { FilePickButton } from "../../../components/FilePickButton";
import { CommandError } from "../../../errors";
import { useSetProjectImage, validateProjectImage } from "../../../queries/projects";
import type { Project, ProjectThumbnail } from "../../../records";

const IMAGE_ERRORS: Record<string, string> = {
  project_image_unsupported_type: "projects.image.unsupportedType",
  project_image_empty: "projects.image.empty",
  project_image_too_large: "projects.image.tooLarge",
  project_image_unreadable: "projects.image.unreadable",
  project_image_content_mismatch: "projects.image.contentMismatch",
  project_image_dimensions: "projects.image.dimensions",
  project_id: "projects.image.projectUnavailable",
};

/** The message key of a refused picture: its field's, else the general one. */
export function imageErrorKey(field: string | undefined): string {
  return (field !== undefined && IMAGE_ERRORS[field]) || "projects.image.saveFailed";
}

interface ProjectImageTileProps {
  project: Project;
  thumbnail: ProjectThumbnail | undefined;
  onError: (message: string | null) => void;
}

export function ProjectImageTile({ project, thumbnail, onError }: ProjectImageTileProps) {
  const { t } = useTranslation();
  const store = useSetProjectImage({
    onSuccess: () => onError(null),
    onError: (error) => onError(t(imageErrorKey(error.field))),
  });
  const pick = async (filePath: string) => {
    try {
      await validateProjectImage(filePath);
    } catch (raw) {
      onError(t(imageErrorKey(raw instanceof CommandError ? raw.field : undefined)));
      return;
    }
    store.mutate({ project_id: project.id, file_path: filePath });
  };
  return (
    <FilePickButton
      filter={{ name: t("projects.image.filterName"), extensions: ["png", "jpg", "jpeg"] }}
      onPick={pick}
      disabled={store.isPending}
      className="flex size-14 items-center justify-center overflow-hidden rounded-md border border-line bg-track hover:border-line-strong disabled:opacity-60"
    >
      <span className="sr-only">{t(thumbnail ? "projects.image.replaceLabel" : "projects.image.addLabel", { name: project.name })}</span>
      {thumbnail && <img alt="" src={`data:${thumbnail.mime_type};base64,${thumbnail.image_base64}`} className="size-full object-cover" />}
    </FilePickButton>
  );
}
