// The account's picture: shown round (or a placeholder), replaced through the
// file dialog. The chosen file is checked, then stored; a refusal says why
// under the control. A second click while the dialog is open does nothing.
import { useQuery } from "@tanstack/react-query";
import { UserRound } from "lucide-react";
import { useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { plugins } from "../../bridge";
import { PRIMARY_BUTTON, SECONDARY_BUTTON } from "../../components/FormField";
import { profileQueries } from "../../queries/profiles";
import { useSetUserAvatar } from "../../queries/userProfile";
import { pictureErrorKey } from "./profileForm";

export function ProfilePicture() {
  const { t } = useTranslation();
  const avatar = useQuery(profileQueries.avatar());
  const [problem, setProblem] = useState<string | null>(null);
  const choosing = useRef(false);
  const save = useSetUserAvatar({
    onSuccess: () => setProblem(null),
    onError: (error) => setProblem(t(pictureErrorKey(error))),
  });

  const choose = async () => {
    if (choosing.current || save.isPending) return;
    choosing.current = true;
    try {
      const path = await plugins.openFile({ name: t("profile.avatar.filterName"), extensions: ["png", "jpg", "jpeg"] });
      if (path !== null) save.mutate(path);
    } catch {
      setProblem(t("profile.avatar.saveFailed"));
    } finally {
      choosing.current = false;
    }
  };

  const picture = avatar.data;
  return (
    <section aria-labelledby="profile-picture-label" className="flex items-center gap-4">
      {picture ? (
        <img
          src={`data:${picture.mime_type};base64,${picture.image_base64}`}
          alt={t("profile.avatar.alt")}
          className="size-20 rounded-full object-cover"
        />
      ) : (
        <span aria-hidden className="flex size-20 items-center justify-center rounded-full bg-neutral-bg text-neutral-ink">
          <UserRound className="size-10" />
        </span>
      )}
      <div className="space-y-1.5">
        <h2 id="profile-picture-label" className="text-h3">
          {t("profile.avatar.label")}
        </h2>
        <button type="button" onClick={() => void choose()} disabled={save.isPending} className={picture ? SECONDARY_BUTTON : PRIMARY_BUTTON}>
          {save.isPending ? t("profile.avatar.uploading") : t(picture ? "profile.avatar.replaceAction" : "profile.avatar.addAction")}
        </button>
        <p className="text-caption text-ink-dim">{t("profile.avatar.hint")}</p>
        {problem && (
          <p role="alert" className="text-caption text-over-ink">
            {problem}
          </p>
        )}
      </div>
    </section>
  );
}
