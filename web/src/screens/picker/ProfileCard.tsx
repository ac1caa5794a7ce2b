// One local profile: a card button that opens it, a "Current" badge for the
// open one, and its "Manage" menu. Delete is offered only for a profile that
// is not the default, and refused in place (with a hint) for the open profile
// or while the open profile is not known yet.
import { DropdownMenu } from "radix-ui";
import { Ellipsis, FolderOpen } from "lucide-react";
import { useTranslation } from "react-i18next";
import type { Dataset } from "../../records";

interface ProfileCardProps {
  dataset: Dataset;
  current: boolean;
  /** The open profile's id; undefined while it has not been read. */
  activeId: string | null | undefined;
  busy: boolean;
  onOpen: () => void;
  onRename: () => void;
  onDelete: () => void;
}

/** The "Manage" button of a profile's card, where focus returns after its panels. */
export function profileMenuButton(datasetId: string): HTMLElement | null {
  return document.querySelector<HTMLElement>(`[data-profile-menu="${CSS.escape(datasetId)}"]`);
}

/** Why the delete entry is refused, as a translation key; null when it is allowed. */
export function deleteRefusal(dataset: Dataset, activeId: string | null | undefined): string | null {
  if (activeId === undefined) return "datasets.deleteProfileUnknownHint";
  if (activeId === dataset.id) return "datasets.deleteProfileActiveHint";
  return null;
}

const itemClass =
  "flex min-h-target cursor-pointer flex-col items-start rounded-md px-2 py-1.5 text-label outline-none data-[highlighted]:bg-hover data-[disabled]:cursor-not-allowed data-[disabled]:text-ink-disabled";

export function ProfileCard({ dataset, current, activeId, busy, onOpen, onRename, onDelete }: ProfileCardProps) {
  const { t } = useTranslation();
  const refusal = deleteRefusal(dataset, activeId);

  return (
    <div className="flex items-center gap-1 rounded-lg border border-line bg-bg pr-1 hover:border-line-strong">
      <button
        type="button"
        disabled={busy}
        onClick={onOpen}
        className="flex min-h-11 min-w-0 flex-1 items-center gap-3 rounded-lg px-3 py-2 text-left disabled:text-ink-disabled"
      >
        <FolderOpen aria-hidden className="size-4 shrink-0 text-brand" />
        <span className="truncate text-label" dir="auto">
          {dataset.label}
        </span>
        {current && (
          <span className="ml-auto shrink-0 rounded bg-good-bg px-1.5 text-micro text-good-ink">{t("datasets.currentProfileBadge")}</span>
        )}
      </button>
      <DropdownMenu.Root>
        <DropdownMenu.Trigger
          disabled={busy}
          data-profile-menu={dataset.id}
          aria-label={t("datasets.profileActions", { name: dataset.label })}
          className="grid size-8 shrink-0 place-items-center rounded-md text-ink-dim hover:bg-hover disabled:text-ink-disabled"
        >
          <Ellipsis aria-hidden className="size-4" />
        </DropdownMenu.Trigger>
        <DropdownMenu.Portal>
          <DropdownMenu.Content align="end" sideOffset={4} className="z-50 w-64 rounded-lg border border-line bg-card p-1 text-ink shadow-floating">
            <DropdownMenu.Item className={itemClass} onSelect={onRename}>
              {t("datasets.renameProfile")}
            </DropdownMenu.Item>
            {!dataset.is_default && (
              <DropdownMenu.Item className={`${itemClass} text-over-ink`} disabled={refusal !== null} onSelect={onDelete}>
                {t("datasets.deleteProfile")}
                {refusal && <span className="text-caption text-ink-faint">{t(refusal)}</span>}
              </DropdownMenu.Item>
            )}
          </DropdownMenu.Content>
        </DropdownMenu.Portal>
      </DropdownMenu.Root>
    </div>
  );
}
