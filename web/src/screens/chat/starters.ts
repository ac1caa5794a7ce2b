// The three starter questions and the data-freshness line, shared by the full
// chat and the quick chat.
import { useTranslation } from "react-i18next";
import { localeOf } from "../../money";

export function useStarters(now: Date = new Date()) {
  const { t, i18n } = useTranslation();
  const locale = localeOf(i18n.language);
  const previousMonth = new Intl.DateTimeFormat(locale, { month: "long" }).format(
    new Date(now.getFullYear(), now.getMonth() - 1, 1),
  );
  return {
    starters: [t("chat.starterTracking"), t("chat.starterVsLastMonth", { month: previousMonth }), t("chat.starterWhereItGoes")],
    freshness: t("chat.freshness", { date: new Intl.DateTimeFormat(locale, { dateStyle: "long" }).format(now) }),
  };
}
