// "Updated today", "Updated 3 weeks ago": how long ago a balance or a value
// was last set, from the core's UTC timestamp. Where a stale figure matters
// (account balances), it turns into a caution badge from 30 days.
import { useTranslation } from "react-i18next";
import { StatusBadge } from "../../../components/StatusBadge";
import { parseUtcTimestamp } from "../../../dates";
import { localeOf } from "../../../money";
import { ageInDays, formatAge, STALE_AFTER_DAYS } from "./accountFigures";

interface UpdatedAgeProps {
  updatedAt: string;
  /** The text with its {{age}} placeholder. */
  textKey: string;
  staleBadge?: boolean;
}

export function UpdatedAge({ updatedAt, textKey, staleBadge = false }: UpdatedAgeProps) {
  const { t, i18n } = useTranslation();
  const updated = parseUtcTimestamp(updatedAt);
  if (!updated) return null;
  const days = ageInDays(updated, new Date());
  const text = t(textKey, { age: formatAge(days, localeOf(i18n.language)) });
  if (staleBadge && days >= STALE_AFTER_DAYS) return <StatusBadge tone="caution">{text}</StatusBadge>;
  return <span className="text-caption text-ink-dim">{text}</span>;
}
