// The vehicle's odometer, edited in place: a whole number of zero or more,
// otherwise a message under the field; an unchanged reading just closes.
import { useRef, useState, type FormEvent, type KeyboardEvent } from "react";
import { useTranslation } from "react-i18next";
import { readWholeNumber } from "./carForms";

interface OdometerEditProps {
  value: number;
  disabled?: boolean;
  onSave: (odometerKm: number) => unknown;
}

export function OdometerEdit({ value, disabled, onSave }: OdometerEditProps) {
  const { t, i18n } = useTranslation();
  const [draft, setDraft] = useState<string | null>(null);
  const [invalid, setInvalid] = useState(false);
  const button = useRef<HTMLButtonElement>(null);
  const shown = `${value.toLocaleString(i18n.language)} km`;

  const close = () => {
    setDraft(null);
    setInvalid(false);
    requestAnimationFrame(() => button.current?.focus());
  };
  const commit = (event?: FormEvent) => {
    event?.preventDefault();
    if (draft === null) return;
    const reading = readWholeNumber(draft);
    if (!reading.ok) return setInvalid(true);
    if (reading.value !== value) void onSave(reading.value);
    close();
  };
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key !== "Escape") return;
    event.preventDefault();
    event.stopPropagation();
    close();
  };

  if (draft === null) {
    return (
      <button
        ref={button}
        type="button"
        disabled={disabled}
        aria-label={`${t("maintenance.odometer.label")}: ${shown}`}
        onClick={() => setDraft(String(value))}
        className="-mx-1 rounded px-1 text-left hover:bg-hover disabled:cursor-default"
      >
        {shown}
      </button>
    );
  }
  return (
    <form onSubmit={commit} noValidate className="inline-flex flex-col gap-1">
      <input
        autoFocus
        aria-label={t("maintenance.odometer.label")}
        aria-invalid={invalid || undefined}
        inputMode="numeric"
        value={draft}
        onChange={(event) => {
          setDraft(event.target.value);
          setInvalid(false);
        }}
        onKeyDown={onKeyDown}
        onBlur={() => commit()}
        className="min-h-target w-32 rounded-md border border-line-strong bg-card px-2 text-body text-ink aria-[invalid]:border-over"
      />
      {invalid && (
        <span role="alert" className="text-caption text-over-ink">
          {t("maintenance.odometer.invalid")}
        </span>
      )}
    </form>
  );
}
