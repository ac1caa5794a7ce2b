// A number edited where it is shown, for values whose rules a person can break
// (a range, whole numbers only). Unlike the generic number edit, a refused
// value stays in the field with its message instead of being dropped
// silently: "2.5" or "-1" must tell the person why nothing was saved. Enter or
// leaving the field saves a changed, accepted value; an unchanged one just
// closes; Escape puts the old one back.
import { useId, useRef, useState, type KeyboardEvent, type ReactNode } from "react";

interface CheckedNumberEditProps {
  value: number;
  /** What the value shows while it is not being edited. */
  display: ReactNode;
  /** The value's name as a button (it may carry the value itself). */
  valueLabel: string;
  fieldLabel: string;
  /** The number a typed text stands for, or null when the text is refused. */
  read: (text: string) => number | null;
  /** Shown under the field while its text is refused. */
  refusal: string;
  disabled?: boolean;
  onSave: (next: number) => unknown;
  /** Type and colour of the shown value. */
  valueClassName?: string;
  /** Width (and figures) of the field. */
  fieldClassName?: string;
}

export function CheckedNumberEdit({
  value,
  display,
  valueLabel,
  fieldLabel,
  read,
  refusal,
  disabled = false,
  onSave,
  valueClassName = "",
  fieldClassName = "w-32",
}: CheckedNumberEditProps) {
  const [draft, setDraft] = useState<string | null>(null);
  const [refused, setRefused] = useState(false);
  const valueButton = useRef<HTMLButtonElement>(null);
  const errorId = useId();

  /** Keyboard users get focus back on the value; a click elsewhere keeps its own focus. */
  const close = (focusBack: boolean) => {
    setDraft(null);
    setRefused(false);
    if (focusBack) requestAnimationFrame(() => valueButton.current?.focus());
  };
  const commit = (focusBack: boolean) => {
    if (draft === null) return;
    const next = read(draft);
    if (next === null) {
      setRefused(true);
      return;
    }
    if (next !== value) void onSave(next);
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
        aria-label={valueLabel}
        onClick={() => !disabled && setDraft(String(value))}
        className={`-mx-1 rounded px-1 text-left hover:bg-hover aria-disabled:cursor-default aria-disabled:hover:bg-transparent ${valueClassName}`}
      >
        {display}
      </button>
    );
  return (
    <span className="inline-flex flex-col gap-1">
      <input
        autoFocus
        aria-label={fieldLabel}
        aria-invalid={refused}
        aria-describedby={refused ? errorId : undefined}
        inputMode="numeric"
        value={draft}
        onChange={(event) => {
          setDraft(event.target.value);
          setRefused(false);
        }}
        onKeyDown={onKeyDown}
        onBlur={() => commit(false)}
        className={`min-h-target rounded-md border border-line-strong bg-card px-2 text-body text-ink aria-invalid:border-over ${fieldClassName}`}
      />
      {refused && (
        <span id={errorId} role="alert" className="text-caption text-over-ink">
          {refusal}
        </span>
      )}
    </span>
  );
}
