// The "…" menu at the end of a table row: its label names the row, each item
// runs its action; the destructive one is drawn in the over colour.
import { Ellipsis } from "lucide-react";
import { DropdownMenu } from "radix-ui";

const MENU_ITEM =
  "flex min-h-target cursor-pointer items-center rounded-md px-2 py-1.5 text-label outline-none data-[highlighted]:bg-hover data-[disabled]:cursor-not-allowed data-[disabled]:text-ink-disabled";

export interface RowMenuItem {
  label: string;
  onSelect: () => void;
  destructive?: boolean;
}

export function RowMenu({ label, items }: { label: string; items: readonly RowMenuItem[] }) {
  return (
    <DropdownMenu.Root>
      <DropdownMenu.Trigger aria-label={label} className="grid size-8 place-items-center rounded-md text-ink-dim hover:bg-hover">
        <Ellipsis aria-hidden className="size-4" />
      </DropdownMenu.Trigger>
      <DropdownMenu.Portal>
        <DropdownMenu.Content align="end" sideOffset={4} className="z-50 w-48 rounded-lg border border-line bg-card p-1 text-ink shadow-floating">
          {items.map((item) => (
            <DropdownMenu.Item key={item.label} className={`${MENU_ITEM} ${item.destructive ? "text-over-ink" : ""}`} onSelect={item.onSelect}>
              {item.label}
            </DropdownMenu.Item>
          ))}
        </DropdownMenu.Content>
      </DropdownMenu.Portal>
    </DropdownMenu.Root>
  );
}
