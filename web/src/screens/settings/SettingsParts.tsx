// The building blocks every settings section shares: the section's own title
// and lead, a titled group of rows, a row (title and description on the left,
// its control on the right) and a group of choices as radio buttons.
import { useId, type ReactNode } from "react";

export function SectionIntro({ title, description }: { title: string; description: string }) {
  return (
    <div className="mb-6 space-y-1">
      <h2 className="text-h2 text-ink">{title}</h2>
      <p className="text-body text-ink-dim">{description}</p>
    </div>
  );
}

export function SettingsGroup({ title, children }: { title: string; children: ReactNode }) {
  const headingId = useId();
  return (
    <section aria-labelledby={headingId} className="mb-6">
      <h3 id={headingId} className="mb-2 text-caption font-semibold uppercase tracking-wide text-ink-dim">
        {title}
      </h3>
      <div className="divide-y divide-line rounded-xl border border-line bg-card">{children}</div>
    </section>
  );
}

export function SettingsRow({ title, description, children }: { title: string; description: string; children?: ReactNode }) {
  return (
    <div className="flex flex-wrap items-center justify-between gap-4 p-card-pad">
      <div className="min-w-0 flex-1 space-y-0.5">
        <p className="text-label text-ink">{title}</p>
        <p className="text-caption text-ink-dim">{description}</p>
      </div>
      {children}
    </div>
  );
}

interface ChoiceGroupProps<Value extends string> {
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
