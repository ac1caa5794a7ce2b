// The page benchmarks' one way of reporting a figure: printed for whoever
// runs a file by hand, and appended as one JSON line to the file named by
// LODRA_BENCH_RESULTS when it is set, which scripts/bench-report renders as
// the "Pages" table of docs/PERFORMANCE.md.
import fs from "node:fs";
import path from "node:path";
import { expect } from "vitest";

/** One measured figure: its samples in the order taken, and the most its median may be, where it has a target. */
export interface Figure {
  screen: string;
  what: string;
  samples: number[];
  /** Milliseconds, or `unit`s; absent for figures kept for reference only. */
  target?: number;
  /** "ms" unless said; counts (blank frames, rows) give their own. */
  unit?: string;
}

/** What lands in the results file, a line a figure. */
export interface RecordedFigure {
  file: string;
  screen: string;
  what: string;
  unit: string;
  runs: number;
  median: number;
  /** The 95th percentile, which is the slowest sample for fewer than 20 runs. */
  p95: number;
  max: number;
  samples: number[];
  target: number | null;
}

/** The sample at `rank` of the sorted samples (0.5 the median, as the middle one of an odd count). */
export function percentile(samples: number[], rank: number): number {
  const sorted = [...samples].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(rank * sorted.length))];
}

export function median(samples: number[]): number {
  return percentile(samples, 0.5);
}

/** The figure's line in a run's log: its median with every sample, and its target. */
export function describe(figure: Figure): string {
  const unit = figure.unit ?? "ms";
  const middle = median(figure.samples);
  const decimals = unit !== "ms" ? 0 : middle < 1 ? 2 : middle < 10 ? 1 : 0;
  const show = (value: number) => value.toFixed(decimals);
  const target = figure.target === undefined ? "" : `, target ${figure.target} ${unit}`;
  const runs = figure.samples.length === 1 ? "one run" : `median of ${figure.samples.length}`;
  return `${figure.screen}, ${figure.what}: ${show(median(figure.samples))} ${unit} (${runs}: ${figure.samples.map(show).join(", ")}${target})`;
}

/** Prints the figure and, under scripts/bench-report, appends it to the results file. */
export function record(figure: Figure): void {
  if (figure.samples.length === 0) throw new Error(`no samples for ${figure.screen}, ${figure.what}`);
  console.log(describe(figure));
  const results = process.env.LODRA_BENCH_RESULTS;
  if (!results) return;
  const hundredths = (value: number) => Math.round(value * 100) / 100;
  const line: RecordedFigure = {
    file: path.basename(expect.getState().testPath ?? ""),
    screen: figure.screen,
    what: figure.what,
    unit: figure.unit ?? "ms",
    runs: figure.samples.length,
    median: hundredths(median(figure.samples)),
    p95: hundredths(percentile(figure.samples, 0.95)),
    max: hundredths(Math.max(...figure.samples)),
    samples: figure.samples.map(hundredths),
    target: figure.target ?? null,
  };
  fs.appendFileSync(results, JSON.stringify(line) + "\n");
}
