// A small "i" button that explains a figure. It opens on click or Enter and
// closes on Escape or a click elsewhere, so it works without a pointer.
import { Popover } from "radix-ui";
import { Info } from "lucide-react";

export function InfoTip({ label, children }: { label: string; children: string }) {
  return (
    <Popover.Root>
      <Popover.Trigger
        aria-label={label}
        className="inline-flex size-6 items-center justify-center rounded-full text-ink-faint hover:bg-hover hover:text-ink"
      >
        <Info aria-hidden className="size-3.5" />
      </Popover.Trigger>
      <Popover.Portal>
        <Popover.Content
          side="top"
          sideOffset={4}
          className="z-50 max-w-72 rounded-md border border-line bg-card p-3 text-caption text-ink shadow-floating"
        >
          {children}
          <Popover.Arrow className="fill-card" />
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
  );
}
