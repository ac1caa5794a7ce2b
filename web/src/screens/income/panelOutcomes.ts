// What an income panel does when its writes answer: a save closes the panel
// with "Changes saved successfully"; a deletion closes its confirmation and
// the panel; failures say so and keep what was typed.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { toast } from "sonner";

export function usePanelOutcomes(onClose: () => void) {
  const { t } = useTranslation();
  const [confirming, setConfirming] = useState(false);
  return {
    confirming,
    setConfirming,
    save: {
      onSuccess: () => {
        toast.success(t("toast.saveSuccess"));
        onClose();
      },
      onError: () => void toast.error(t("toast.saveFailed")),
    },
    remove: {
      onSuccess: () => {
        toast.success(t("toast.deleteSuccess"));
        setConfirming(false);
        onClose();
      },
      onError: () => {
        setConfirming(false);
        toast.error(t("toast.deleteFailed"));
      },
    },
  };
}
