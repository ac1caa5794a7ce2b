// An amount on screen. Masked amounts keep their shape: each digit becomes a
// bullet of one digit's width, signs and separators stay, and screen readers
// hear "Amount hidden". Where an amount sits inside a sentence or a label,
// useMoney().text gives the whole text "Amount hidden" instead.
import { useMemo } from "react";
import { useTranslation } from "react-i18next";
import { formatCents, maskDigits, type MoneyFormat } from "../money";
import { usePreferences } from "../preferences";

export interface MoneyText {
  hidden: boolean;
  /** For sentences, labels and spoken descriptions. */
  text: (cents: number, options?: MoneyFormat) => string;
  /** For chart ticks and tooltips: the shape kept, digits bulleted when hidden. */
  figure: (cents: number, options?: MoneyFormat) => string;
}

export function useMoney(): MoneyText {
  const { t, i18n } = useTranslation();
  const { valuesHidden } = usePreferences();
  const language = i18n.language;
  return useMemo(
    () => ({
      hidden: valuesHidden,
      text: (cents, options) => (valuesHidden ? t("common.amountHidden") : formatCents(cents, language, options)),
      figure: (cents, options) => {
        const text = formatCents(cents, language, options);
        return valuesHidden ? maskDigits(text) : text;
      },
    }),
    [t, language, valuesHidden],
  );
}

interface MoneyProps extends MoneyFormat {
  cents: number;
  className?: string;
}

export function Money({ cents, className = "", ...format }: MoneyProps) {
  const { t, i18n } = useTranslation();
  const { valuesHidden } = usePreferences();
  const text = formatCents(cents, i18n.language, format);
  if (!valuesHidden) return <span className={`money ${className}`}>{text}</span>;
  return (
    <span className={`money ${className}`} data-masked>
      <span aria-hidden>
        {Array.from(text, (char, index) =>
          /\d/.test(char) ? (
            <span key={index} className="inline-block w-[1ch] text-center">
              •
            </span>
          ) : (
            char
          ),
        )}
      </span>
      <span className="sr-only">{t("common.amountHidden")}</span>
    </span>
  );
}
