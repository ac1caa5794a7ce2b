// The top bar: the wide button that opens the quick chat, and the profile control.
import { Search } from "lucide-react";
import { useTranslation } from "react-i18next";
import { ProfileControl } from "./ProfileControl";

export function TopBar({ onOpenChat }: { onOpenChat: () => void }) {
  const { t } = useTranslation();
  return (
    <header className="flex h-14 shrink-0 items-center gap-3 border-b border-line bg-chrome px-page-x">
      <button
        type="button"
        aria-label={t("topbar.searchAriaLabel")}
        aria-haspopup="dialog"
        onClick={onOpenChat}
        className="flex h-9 w-full max-w-[480px] items-center gap-2 rounded-lg border border-line bg-bg px-3 text-left text-caption text-ink-faint hover:border-line-strong"
      >
        <Search aria-hidden className="size-4 shrink-0" />
        <span className="flex-1 truncate">{t("topbar.searchPlaceholder")}</span>
        <kbd aria-hidden className="rounded border border-line bg-card px-1.5 text-micro text-ink-dim">
          ⌘K
        </kbd>
      </button>
      <div className="ml-auto">
        <ProfileControl />
      </div>
    </header>
  );
}
