// Every money field: a "$" prefix and "0.00" placeholder; typing keeps digits
// and one point with at most two decimals; focused, the plain number shows,
// otherwise the grouped one, and 0 shows as empty. An amount beyond what the
// page can send exactly is refused under the field (the value reported is
// null) instead of being rounded to another amount. With amounts hidden the
// field is masked like every amount: at rest each digit is a bullet, while
// typed in each character is drawn as a dot, and readers hear "Amount hidden".
import { forwardRef, useId, useState, type InputHTMLAttributes } from "react";
import { useTranslation } from "react-i18next";
import { groupedAmountText, maskDigits, parseAmountText, plainAmountText, sanitizeAmountText } from "../money";
import { usePreferences } from "../preferences";

type NativeProps = Omit<InputHTMLAttributes<HTMLInputElement>, "value" | "onChange" | "type" | "defaultValue">;

export interface AmountInputProps extends NativeProps {
  /** Cents. */
  value: number;
  /** The typed amount in cents, or null while the text is beyond the largest amount. */
  onValueChange: (cents: number | null) => void;
  /** The form's own message for this field (shown under it). */
  error?: string;
}

export const AmountInput = forwardRef<HTMLInputElement, AmountInputProps>(function AmountInput(
  { value, onValueChange, error, onFocus, onBlur, className = "", id, ...native },
  ref,
) {
  const { t, i18n } = useTranslation();
  const fallbackId = useId();
  const inputId = id ?? fallbackId;
  const messageId = `${inputId}-message`;
  const hiddenId = `${inputId}-hidden`;
  const { valuesHidden } = usePreferences();
  // The text being typed; kept after blur only while it is refused.
  const [draft, setDraft] = useState<string | null>(null);
  const [focused, setFocused] = useState(false);
  const tooLarge = draft !== null && !parseAmountText(draft).ok;
  const message = tooLarge ? t("amountInput.tooLarge") : error;
  const text = focused || tooLarge ? (draft ?? plainAmountText(value)) : groupedAmountText(value, i18n.language);
  const shown = valuesHidden && !focused ? maskDigits(text) : text;
  const describedBy = [message ? messageId : native["aria-describedby"], valuesHidden ? hiddenId : undefined].filter(Boolean).join(" ");

  return (
    <div className={className}>
      <div className="flex items-center rounded-md border border-line-strong bg-card focus-within:outline-2 focus-within:outline-focus-ring aria-invalid:border-over">
        <span aria-hidden className="pl-2 text-ink-dim">
          $
        </span>
        <input
          {...native}
          ref={ref}
          id={inputId}
          type="text"
          inputMode="decimal"
          autoComplete="off"
          placeholder="0.00"
          value={shown}
          aria-invalid={message ? true : undefined}
          aria-describedby={describedBy || undefined}
          onFocus={(event) => {
            setFocused(true);
            if (!tooLarge) setDraft(plainAmountText(value));
            onFocus?.(event);
          }}
          onBlur={(event) => {
            setFocused(false);
            if (!tooLarge) setDraft(null);
            onBlur?.(event);
          }}
          onChange={(event) => {
            const text = sanitizeAmountText(event.target.value);
            setDraft(text);
            const parsed = parseAmountText(text);
            onValueChange(parsed.ok ? parsed.cents : null);
          }}
          className={`money min-h-target w-full min-w-0 bg-transparent px-1.5 text-body text-ink outline-none ${valuesHidden && focused ? "[-webkit-text-security:disc]" : ""}`}
        />
        {valuesHidden && (
          <span id={hiddenId} className="sr-only">
            {t("common.amountHidden")}
          </span>
        )}
      </div>
      {message && (
        <p id={messageId} role="alert" className="mt-1 text-caption text-over-ink">
          {message}
        </p>
      )}
    </div>
  );
});
