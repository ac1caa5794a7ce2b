// A choice of one among a few, drawn as a segmented control: real radio
// buttons under their labels, so arrows move between them and screen readers
// hear a radio group. Settings' language and theme, the recurring panel's
// expense or income.
import { useId } from "react";

export interface ChoiceGroupProps<Value extends string> {
  label: string;
  value: Value;
  options: ReadonlyArray<{ value: Value; label: string }>;
  onChange: (value: Value) => void;
}

/** Radio buttons drawn as a segmented control; arrows move between them as in any radio group. */
export function ChoiceGroup<Value extends string>({ label, value, options, onChange }: ChoiceGroupProps<Value>) {
  const name = useId();
  return (
    <div role="radiogroup" aria-label={label} className="inline-flex rounded-lg border border-line bg-background p-0.5">
      {options.map((option) => {
        const checked = option.value === value;
        return (
          <label
            key={option.value}
            className={`cursor-pointer rounded-md px-3 py-1.5 text-label has-[:focus-visible]:outline has-[:focus-visible]:outline-2 has-[:focus-visible]:outline-brand ${
              checked ? "bg-brand-soft text-brand-ink" : "text-ink-dim hover:text-ink"
            }`}
          >
            <input
              type="radio"
              name={name}
              value={option.value}
              checked={checked}
              onChange={() => onChange(option.value)}
              className="sr-only"
            />
            {option.label}
          </label>
        );
      })}
    </div>
  );
}
