// The profile control at the right of the top bar. A local profile offers
// "Switch profile" (to the picker); a cloud-linked one an avatar menu that
// follows the sign-in session. The premium flag is read only for a signed-in
// cloud-linked profile whose session is live.
import { useQuery } from "@tanstack/react-query";
import { useNavigate } from "@tanstack/react-router";
import { DropdownMenu } from "radix-ui";
import { ArrowLeftRight, LoaderCircle, UserRound } from "lucide-react";
import { useEffect, useRef } from "react";
import { useTranslation } from "react-i18next";
import { toast } from "sonner";
import { profileQueries, useSignOut, useStartLogin } from "../queries/profiles";
import type { AuthSessionStatus } from "../records";

const buttonClass =
  "flex min-h-target items-center gap-2 rounded-md border border-line bg-card px-3 py-1.5 text-label text-ink hover:bg-hover disabled:text-ink-disabled";

export function ProfileControl() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const activeProfile = useQuery(profileQueries.activeProfile());

  if (activeProfile.isPending) {
    return (
      <button type="button" disabled aria-label={t("profile.loading")} className={buttonClass}>
        <LoaderCircle aria-hidden className="size-4 animate-spin" />
      </button>
    );
  }
  if (activeProfile.data?.kind === "cloud-linked") return <CloudAccountMenu isSignedIn={activeProfile.data.is_signed_in} />;
  return (
    <button type="button" className={buttonClass} onClick={() => void navigate({ to: "/picker", search: { from: "switch" } })}>
      <ArrowLeftRight aria-hidden className="size-4" />
      {t("datasets.switchProfile")}
    </button>
  );
}

function useSessionExpiryToast(session: AuthSessionStatus | undefined) {
  const { t } = useTranslation();
  const warned = useRef(false);
  const expired = session?.status === "SessionExpired";
  useEffect(() => {
    if (expired && !warned.current) toast.error(t("profile.sessionExpired"));
    warned.current = expired;
  }, [expired, t]);
}

function CloudAccountMenu({ isSignedIn }: { isSignedIn: boolean }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const session = useQuery(profileQueries.session());
  const loggedIn = session.data?.status === "LoggedIn";
  const premium = useQuery({ ...profileQueries.premium(), enabled: isSignedIn && loggedIn });
  const avatar = useQuery({ ...profileQueries.avatar(), enabled: isSignedIn && loggedIn });
  useSessionExpiryToast(session.data);

  const signIn = useStartLogin({ onError: () => toast.error(t("datasets.cloudFailed")) });
  const signOut = useSignOut({
    onSuccess: () => navigate({ to: "/picker" }),
    onError: () => toast.error(t("toast.genericError")),
  });

  const expired = session.data?.status === "SessionExpired";
  const isPremium = premium.data === true;
  const picture = avatar.data ? `data:${avatar.data.mime_type};base64,${avatar.data.image_base64}` : null;
  const tone = expired ? "border-caution text-caution-ink" : isPremium ? "border-premium-ink text-premium-ink" : "border-line text-ink";

  return (
    <DropdownMenu.Root>
      <DropdownMenu.Trigger
        aria-label={isPremium ? t("profile.accountMenuPremium") : t("profile.accountMenu")}
        className={`grid size-9 place-items-center overflow-hidden rounded-full border-2 bg-card ${tone}`}
      >
        {picture ? <img src={picture} alt="" className="size-full object-cover" /> : <UserRound aria-hidden className="size-5" />}
      </DropdownMenu.Trigger>
      <DropdownMenu.Portal>
        <DropdownMenu.Content
          align="end"
          sideOffset={6}
          className="z-50 min-w-56 rounded-lg border border-line bg-card p-1 text-ink shadow-floating"
        >
          {!isSignedIn && <p className="px-2 py-1.5 text-caption text-ink-dim">{t("datasets.signedOut")}</p>}
          {loggedIn && (
            <div className="px-2 py-1.5">
              <p className="text-micro text-ink-faint uppercase">{t("profile.signedInAs")}</p>
              <p className="text-label">{session.data?.email}</p>
              {session.data?.name && <p className="text-caption text-ink-dim">{session.data.name}</p>}
              {isPremium && (
                <span className="mt-1 inline-block rounded bg-caution-bg px-1.5 text-micro text-premium-ink">
                  {t("profile.premiumBadge")}
                </span>
              )}
            </div>
          )}
          <DropdownMenu.Separator className="my-1 h-px bg-line" />
          {loggedIn ? (
            <>
              <MenuItem onSelect={() => void navigate({ to: "/profile" })}>{t("profile.menuItem")}</MenuItem>
              <MenuItem onSelect={() => signOut.mutate()}>{t("profile.signOut")}</MenuItem>
            </>
          ) : (
            <MenuItem onSelect={() => signIn.mutate("SignIn")}>
              {expired ? t("profile.sessionExpiredAction") : t("datasets.signInWithCloud")}
            </MenuItem>
          )}
        </DropdownMenu.Content>
      </DropdownMenu.Portal>
    </DropdownMenu.Root>
  );
}

function MenuItem({ onSelect, children }: { onSelect: () => void; children: string }) {
  return (
    <DropdownMenu.Item
      onSelect={onSelect}
      className="flex min-h-target cursor-pointer items-center rounded-md px-2 py-1.5 text-label outline-none data-[highlighted]:bg-hover"
    >
      {children}
    </DropdownMenu.Item>
  );
}
