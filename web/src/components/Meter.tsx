// A horizontal meter: the filled share is capped at 100% however far the value
// goes past its maximum; the spoken value is the caller's sentence.
export type Tone = "brand" | "good" | "caution" | "over" | "neutral";

const FILL: Record<Tone, string> = {
  brand: "bg-brand",
  good: "bg-good",
  caution: "bg-caution",
  over: "bg-over",
  neutral: "bg-ink-faint",
};

interface MeterProps {
  /** The filled share; values above 1 fill the whole bar, below 0 none of it. */
  ratio: number;
  label: string;
  valueText: string;
  tone?: Tone;
  className?: string;
}

export function clampRatio(ratio: number): number {
  if (!Number.isFinite(ratio) || ratio < 0) return 0;
  return Math.min(ratio, 1);
}

export function Meter({ ratio, label, valueText, tone = "brand", className = "" }: MeterProps) {
  const percent = Math.round(clampRatio(ratio) * 100);
  return (
    <div
      role="meter"
      aria-label={label}
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={percent}
      aria-valuetext={valueText}
      className={`h-2 w-full overflow-hidden rounded-full bg-track ${className}`}
    >
      <div className={`h-full rounded-full ${FILL[tone]}`} style={{ width: `${percent}%` }} />
    </div>
  );
}
