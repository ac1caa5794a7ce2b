// Deleting a local profile after typing the confirm word. Success closes the
// dialog with a toast naming the profile; a failure keeps it open with an
// inline message.
import { useTranslation } from "react-i18next";
import { toast } from "sonner";
import { ConfirmByTypingDialog } from "../../components/ConfirmByTypingDialog";
import { useDeleteProfile } from "../../queries/profiles";
import type { Dataset } from "../../records";
import { profileMenuButton } from "./ProfileCard";
import { PICKER_MUTATION } from "./pickerBusy";

export function DeleteProfileDialog({ dataset, onClose }: { dataset: Dataset | null; onClose: () => void }) {
  const { t } = useTranslation();

  const remove = useDeleteProfile({
    scope: PICKER_MUTATION,
    onSuccess: (_reply, target) => {
      toast.success(t("datasets.profileDeleted", { name: target.label }));
      onClose();
    },
  });

  const word = t("datasets.deleteConfirmWord");
  return (
    <ConfirmByTypingDialog
      key={dataset?.id ?? "none"}
      open={dataset !== null}
      onOpenChange={(open) => {
        if (!open) {
          remove.reset();
          onClose();
        }
      }}
      title={t("datasets.deleteProfile")}
      description={t("datasets.deleteProfileDescription", { name: dataset?.label ?? "" })}
      word={word}
      typeToConfirmLabel={t("datasets.deleteTypeToConfirm", { word })}
      confirmLabel={t("datasets.deleteProfile")}
      busyLabel={t("datasets.deleting")}
      busy={remove.isPending}
      error={remove.isError ? t("datasets.deleteFailed") : null}
      onConfirm={() => dataset && remove.mutate(dataset)}
      returnFocusTo={() => (dataset ? profileMenuButton(dataset.id) : null)}
    />
  );
}
