// Editing a value where it is shown: the value is a button; clicking it (or
// Enter) turns it into a field. Enter or leaving the field saves a changed,
// valid value; Escape puts the old one back. Focus returns to the value
// afterwards so keyboard users stay where they were.
import { useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { AmountInput } from "./AmountInput";

interface FieldProps<T> {
  draft: T;
  setDraft: (next: T) => void;
  onKeyDown: (event: KeyboardEvent) => void;
  onBlur: () => void;
}

interface InlineEditorProps<T> {
  value: T;
  label: string;
  display: ReactNode;
  disabled?: boolean;
  /** Whether a changed draft may be saved. */
  accept: (next: T) => boolean;
  onSave: (next: T) => unknown;
  field: (props: FieldProps<T>) => ReactNode;
}

/** The edit/commit/cancel cycle shared by every in-place edit. */
function InlineEditor<T>({ value, label, display, disabled, accept, onSave, field }: InlineEditorProps<T>) {
  const [editing, setEditing] = useState(false);
  const [draft, setDraft] = useState<T>(value);
  // Enter saves and then unmounts the field, whose blur must not save twice.
  const done = useRef(false);
  const wrapper = useRef<HTMLSpanElement>(null);

  const refocus = () => requestAnimationFrame(() => wrapper.current?.querySelector<HTMLElement>("button")?.focus());
  const start = () => {
    done.current = false;
    setDraft(value);
    setEditing(true);
  };
  const finish = (save: boolean) => {
    if (done.current) return;
    done.current = true;
    setEditing(false);
    if (save && draft !== value && accept(draft)) void onSave(draft);
  };
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === "Enter") {
      event.preventDefault();
      finish(true);
      refocus();
    } else if (event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      finish(false);
      refocus();
    }
  };

  return (
    <span ref={wrapper} className="inline-flex min-w-0">
      {editing ? (
        // The handlers read the refs only when they run, never while rendering.
        // eslint-disable-next-line react-hooks/refs
        field({ draft, setDraft, onKeyDown, onBlur: () => finish(true) })
      ) : (
        <button
          type="button"
          disabled={disabled}
          aria-label={label}
          onClick={start}
          className="-mx-1 rounded px-1 text-left hover:bg-hover disabled:cursor-default disabled:hover:bg-transparent"
        >
          {display}
        </button>
      )}
    </span>
  );
}

interface InlineTextEditProps {
  value: string;
  label: string;
  onSave: (next: string) => unknown;
  disabled?: boolean;
  display?: ReactNode;
  maxLength?: number;
}

/** Saves a changed, non-empty trimmed text. */
export function InlineTextEdit({ value, label, onSave, disabled, display, maxLength }: InlineTextEditProps) {
  return (
    <InlineEditor
      value={value}
      label={label}
      display={display ?? value}
      disabled={disabled}
      accept={(next) => next.trim() !== "" && next.trim() !== value}
      onSave={(next) => onSave(next.trim())}
      field={({ draft, setDraft, onKeyDown, onBlur }) => (
        <input
          autoFocus
          aria-label={label}
          value={draft}
          maxLength={maxLength}
          onChange={(event) => setDraft(event.target.value)}
          onKeyDown={onKeyDown}
          onBlur={onBlur}
          className="min-h-target min-w-0 rounded-md border border-line-strong bg-card px-2 text-body text-ink"
        />
      )}
    />
  );
}

interface InlineAmountEditProps {
  cents: number;
  label: string;
  onSave: (next: number) => unknown;
  disabled?: boolean;
  display: ReactNode;
  /** Whether 0 may be saved (a balance may be 0; a target may not). */
  allowZero?: boolean;
}

/** Saves a changed amount above 0 (or at 0 when allowed); amounts beyond the limit are not saved. */
export function InlineAmountEdit({ cents, label, onSave, disabled, display, allowZero = false }: InlineAmountEditProps) {
  return (
    <InlineEditor<number | null>
      value={cents}
      label={label}
      display={display}
      disabled={disabled}
      accept={(next) => next !== null && (next > 0 || (allowZero && next === 0))}
      onSave={(next) => onSave(next as number)}
      field={({ draft, setDraft, onKeyDown, onBlur }) => (
        <AmountInput
          autoFocus
          aria-label={label}
          value={draft ?? 0}
          onValueChange={setDraft}
          onKeyDown={onKeyDown}
          onBlur={onBlur}
          className="w-32"
        />
      )}
    />
  );
}

interface InlineNumberEditProps {
  value: number;
  label: string;
  onSave: (next: number) => unknown;
  min: number;
  max: number;
  disabled?: boolean;
  display?: ReactNode;
}

/** A whole number within [min, max]; anything else is not saved. */
export function InlineNumberEdit({ value, label, onSave, min, max, disabled, display }: InlineNumberEditProps) {
  return (
    <InlineEditor
      value={String(value)}
      label={label}
      display={display ?? value}
      disabled={disabled}
      accept={(next) => /^\d+$/.test(next) && Number(next) >= min && Number(next) <= max}
      onSave={(next) => onSave(Number(next))}
      field={({ draft, setDraft, onKeyDown, onBlur }) => (
        <input
          autoFocus
          aria-label={label}
          inputMode="numeric"
          value={draft}
          onChange={(event) => setDraft(event.target.value.replace(/[^\d]/g, ""))}
          onKeyDown={onKeyDown}
          onBlur={onBlur}
          className="money min-h-target w-20 rounded-md border border-line-strong bg-card px-2 text-body text-ink"
        />
      )}
    />
  );
}
