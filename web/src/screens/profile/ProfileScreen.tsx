// The signed-in account's profile ("/profile"). What it shows follows the
// session: the picture and the form while signed in, otherwise a card that
// offers to sign in (on a cloud-linked profile) or to switch profile.
import { useQuery } from "@tanstack/react-query";
import { Link } from "@tanstack/react-router";
import { useTranslation } from "react-i18next";
import { toast } from "sonner";
import { CARD, PRIMARY_BUTTON } from "../../components/FormField";
import { SurfaceHeading } from "../../components/SurfaceHeading";
import { profileQueries, useStartLogin } from "../../queries/profiles";
import { userProfileQueries } from "../../queries/userProfile";
import { ProfileForm } from "./ProfileForm";
import { ProfilePicture } from "./ProfilePicture";

export function ProfileScreen() {
  const { t } = useTranslation();
  const session = useQuery(profileQueries.session());
  const status = session.data?.status;
  return (
    <div className="space-y-section-gap">
      <SurfaceHeading>{t("profile.title")}</SurfaceHeading>
      {session.isPending ? (
        <div aria-busy className={`${CARD} h-40 animate-pulse`}>
          <span className="sr-only">{t("common.loading")}</span>
        </div>
      ) : status === "LoggedIn" ? (
        <SignedInProfile email={session.data?.email ?? ""} />
      ) : (
        <SignInRequired expired={status === "SessionExpired"} />
      )}
    </div>
  );
}

function SignedInProfile({ email }: { email: string }) {
  const { t } = useTranslation();
  const profile = useQuery(userProfileQueries.profile());
  return (
    <div className={`${CARD} space-y-section-gap`}>
      <ProfilePicture />
      <dl>
        <dt className="text-label text-ink-dim">{t("profile.email")}</dt>
        <dd className="text-body text-ink">{email}</dd>
      </dl>
      {profile.isPending ? (
        <p className="text-caption text-ink-dim">{t("common.loading")}</p>
      ) : (
        <ProfileForm profile={profile.data ?? null} />
      )}
    </div>
  );
}

function SignInRequired({ expired }: { expired: boolean }) {
  const { t } = useTranslation();
  const active = useQuery(profileQueries.activeProfile());
  const login = useStartLogin({ onError: () => toast.error(t("datasets.cloudFailed")) });
  const label = expired ? t("profile.sessionExpiredAction") : t("datasets.signInWithCloud");
  return (
    <div className={`${CARD} max-w-xl space-y-3`}>
      <h2 className="text-h2">{t("profile.signInRequiredTitle")}</h2>
      <p className="text-body text-ink-dim">{t("profile.signInRequiredBody")}</p>
      {active.data?.kind === "cloud-linked" ? (
        <button type="button" disabled={login.isPending} onClick={() => login.mutate("SignIn")} className={PRIMARY_BUTTON}>
          {label}
        </button>
      ) : (
        <Link to="/picker" search={{ from: "switch" }} className={PRIMARY_BUTTON}>
          {t("datasets.switchProfile")}
        </Link>
      )}
    </div>
  );
}
