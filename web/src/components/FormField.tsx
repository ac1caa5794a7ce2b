// A labelled form control with its hint and its error under it. The control is
// rendered by the caller with the ids this passes, so inputs, selects and the
// amount input all get the same label, description and invalid state.
import { useId, type ReactNode } from "react";

export interface FieldControlProps {
  id: string;
  "aria-invalid"?: true;
  "aria-describedby"?: string;
}

interface FormFieldProps {
  label: string;
  error?: string;
  hint?: string;
  children: (control: FieldControlProps) => ReactNode;
}

export function FormField({ label, error, hint, children }: FormFieldProps) {
  const id = useId();
  const described = [hint ? `${id}-hint` : null, error ? `${id}-error` : null].filter(Boolean).join(" ");
  return (
    <div className="space-y-1.5">
      <label htmlFor={id} className="block text-label text-ink">
        {label}
      </label>
      {children({ id, ...(error ? { "aria-invalid": true } : {}), ...(described ? { "aria-describedby": described } : {}) })}
      {hint && (
        <p id={`${id}-hint`} className="text-caption text-ink-dim">
          {hint}
        </p>
      )}
      {error && (
        <p id={`${id}-error`} role="alert" className="text-caption text-over-ink">
          {error}
        </p>
      )}
    </div>
  );
}

/** The look of every text input and select of a form, without its width. */
export const CONTROL_LOOK =
  "h-9 rounded-md border border-line-strong bg-bg px-3 text-body text-ink aria-[invalid]:border-over disabled:text-ink-disabled";

/** A control as wide as its column. */
export const CONTROL_CLASS = `${CONTROL_LOOK} w-full`;

export const PRIMARY_BUTTON =
  "inline-flex min-h-target items-center justify-center gap-1.5 rounded-md bg-brand px-3 py-1.5 text-label text-brand-on disabled:opacity-50";

export const SECONDARY_BUTTON =
  "inline-flex min-h-target items-center justify-center gap-1.5 rounded-md border border-line px-3 py-1.5 text-label text-ink hover:bg-hover disabled:text-ink-disabled";

export const CARD = "rounded-lg border border-line bg-card p-card-pad";
