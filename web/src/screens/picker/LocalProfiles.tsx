// "Working locally": a disclosure holding the local profiles (cloud-linked
// entries are never listed here) and "New local profile". Opening a card
// selects the profile, passes the picker gate, forgets everything of the
// previous profile and goes to Today.
import { useQuery } from "@tanstack/react-query";
import { useNavigate } from "@tanstack/react-router";
import { Collapsible } from "radix-ui";
import { ChevronDown, Plus, TriangleAlert } from "lucide-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { toast } from "sonner";
import { profileQueries, useCreateProfile, useSelectProfile } from "../../queries/profiles";
import type { Dataset } from "../../records";
import { DeleteProfileDialog } from "./DeleteProfileDialog";
import { PICKER_MUTATION } from "./pickerBusy";
import { ProfileCard } from "./ProfileCard";
import { RenameProfilePanel } from "./RenameProfilePanel";

export function LocalProfiles({ busy, openAtFirst }: { busy: boolean; openAtFirst: boolean }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const [open, setOpen] = useState(openAtFirst);
  const [renaming, setRenaming] = useState<Dataset | null>(null);
  const [deleting, setDeleting] = useState<Dataset | null>(null);

  const datasets = useQuery(profileQueries.datasets());
  const activeId = useQuery(profileQueries.activeDatasetId());
  const localProfiles = (datasets.data ?? []).filter((dataset) => dataset.kind === "local");
  // Until the open profile's id is read, nothing may be deleted.
  const knownActiveId = activeId.isSuccess ? activeId.data : undefined;

  const select = useSelectProfile({
    scope: PICKER_MUTATION,
    onSuccess: () => navigate({ to: "/" }),
    onError: () => toast.error(t("datasets.selectFailed")),
  });

  const create = useCreateProfile({
    scope: PICKER_MUTATION,
    onError: () => toast.error(t("datasets.createFailed")),
  });

  return (
    <Collapsible.Root open={open} onOpenChange={setOpen} className="rounded-xl border border-line bg-card">
      <Collapsible.Trigger
        disabled={busy}
        className="flex w-full items-center gap-2 rounded-xl px-card-pad py-3 text-left text-h3 text-ink disabled:text-ink-disabled"
      >
        {datasets.isError && <TriangleAlert aria-hidden className="size-4 text-caution" />}
        <span className="flex-1">{t("datasets.workingLocally")}</span>
        <ChevronDown aria-hidden className={`size-4 text-ink-dim transition-transform ${open ? "rotate-180" : ""}`} />
      </Collapsible.Trigger>
      <Collapsible.Content className="space-y-3 border-t border-line px-card-pad py-3">
        <p className={`text-caption ${datasets.isError ? "text-caution-ink" : "text-ink-dim"}`} role={datasets.isError ? "alert" : undefined}>
          {datasets.isError ? t("datasets.loadError") : t("datasets.workingLocallyDescription")}
        </p>
        {localProfiles.length > 0 && (
          <ul className="space-y-2">
            {localProfiles.map((dataset) => (
              <li key={dataset.id}>
                <ProfileCard
                  dataset={dataset}
                  current={knownActiveId === dataset.id}
                  activeId={knownActiveId}
                  busy={busy}
                  onOpen={() => select.mutate(dataset)}
                  onRename={() => setRenaming(dataset)}
                  onDelete={() => setDeleting(dataset)}
                />
              </li>
            ))}
          </ul>
        )}
        <button
          type="button"
          disabled={busy}
          onClick={() => create.mutate()}
          className="flex min-h-target items-center gap-2 rounded-md border border-dashed border-line-strong px-3 py-1.5 text-label text-ink hover:bg-hover disabled:text-ink-disabled"
        >
          <Plus aria-hidden className="size-4" />
          {t("datasets.newLocalProfile")}
        </button>
      </Collapsible.Content>
      <RenameProfilePanel dataset={renaming} onClose={() => setRenaming(null)} />
      <DeleteProfileDialog dataset={deleting} onClose={() => setDeleting(null)} />
    </Collapsible.Root>
  );
}
