// A short status word on a tinted background, in the tones of the meters.
import type { ReactNode } from "react";
import type { Tone } from "./Meter";

const TINT: Record<Tone, string> = {
  brand: "bg-brand-soft text-brand-ink",
  good: "bg-good-bg text-good-ink",
  caution: "bg-caution-bg text-caution-ink",
  over: "bg-over-bg text-over-ink",
  neutral: "bg-neutral-bg text-neutral-ink",
};

export function StatusBadge({ tone, children, className = "" }: { tone: Tone; children: ReactNode; className?: string }) {
  return (
    <span className={`inline-flex items-center gap-1 rounded px-1.5 py-0.5 text-micro whitespace-nowrap ${TINT[tone]} ${className}`}>
      {children}
    </span>
  );
}
