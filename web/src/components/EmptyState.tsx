// What a card or screen shows when there is nothing yet: a title, a line on
// what to do, and usually the action that does it.
import type { ReactNode } from "react";

interface EmptyStateProps {
  title: string;
  body?: string;
  action?: ReactNode;
  icon?: ReactNode;
}

export function EmptyState({ title, body, action, icon }: EmptyStateProps) {
  return (
    <div className="flex flex-col items-center gap-2 px-4 py-8 text-center">
      {icon && <div className="text-ink-faint">{icon}</div>}
      <p className="text-h3 text-ink">{title}</p>
      {body && <p className="max-w-md text-caption text-ink-dim">{body}</p>}
      {action && <div className="mt-2">{action}</div>}
    </div>
  );
}
