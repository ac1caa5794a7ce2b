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

