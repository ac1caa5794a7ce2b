// The cushion target, edited where it is shown. Unlike the generic number
// edit, a refused value stays in the field with its message instead of being
// dropped silently: "2.5" or "25" must tell the person why nothing was saved.
import { useId, useRef, useState, type KeyboardEvent } from "react";
import { useTranslation } from "react-i18next";
import { parseTargetMonths } from "./moneyPlan";

interface TargetMonthsEditProps {
  months: number;
  disabled: boolean;
  onSave: (months: number) => unknown;
}

export function TargetMonthsEdit({ months, disabled, onSave }: TargetMonthsEditProps) {
  const { t } = useTranslation();
  const [draft, setDraft] = useState<string | null>(null);
  const [refused, setRefused] = useState(false);
  const valueButton = useRef<HTMLButtonElement>(null);
  const errorId = useId();
  const label = t("financialHealth.panel.emergencyFund.targetEditLabel");

  /** Keyboard users get focus back on the value; a click elsewhere keeps its own focus. */
  const close = (focusBack: boolean) => {
    setDraft(null);
    setRefused(false);
    if (focusBack) requestAnimationFrame(() => valueButton.current?.focus());
  };
  const commit = (focusBack: boolean) => {
    if (draft === null) return;
    const next = parseTargetMonths(draft);
    if (next === null) {
      setRefused(true);
      return;
    }
    if (next !== months) void onSave(next);
    close(focusBack);
  };
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === "Enter") {
      event.preventDefault();
      commit(true);
    } else if (event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      close(true);
    }
  };

  if (draft === null)
    return (
      <button
        ref={valueButton}
        type="button"
        // Marked rather than disabled while a save runs: a disabled button
        // would drop the focus it has just been given back.
        aria-disabled={disabled}
        aria-label={label}
        onClick={() => !disabled && setDraft(String(months))}
        className="-mx-1 rounded px-1 text-left text-h3 text-ink hover:bg-hover aria-disabled:cursor-default aria-disabled:hover:bg-transparent"
      >
        {t("financialHealth.panel.cushion.targetValue", { months })}
      </button>
    );
  return (
    <span className="flex flex-col gap-1">
      <input
        autoFocus
        aria-label={label}
        aria-invalid={refused}
        aria-describedby={refused ? errorId : undefined}
        inputMode="numeric"
        value={draft}
        onChange={(event) => {
          setDraft(event.target.value);
          setRefused(false);
        }}
        onKeyDown={onKeyDown}
        onBlur={() => (parseTargetMonths(draft) === null ? setRefused(true) : commit(false))}
        className="money min-h-target w-20 rounded-md border border-line-strong bg-card px-2 text-body text-ink aria-invalid:border-over"
      />
      {refused && (
        <span id={errorId} role="alert" className="text-caption text-over-ink">
          {t("financialHealth.validation.targetMonths")}
        </span>
      )}
    </span>
  );
}
