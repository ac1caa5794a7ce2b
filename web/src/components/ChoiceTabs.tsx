// A row of tabs that picks one value for the panel below it (a period, a window of
// months, a year, a horizon). Left and Right move between tabs, Home and End
// jump to the ends; the panel is the tab panel of the chosen tab.
import { Tabs } from "radix-ui";
import type { ReactNode } from "react";

export interface TabChoice<Value extends string | number> {
  value: Value;
  label: string;
}

interface ChoiceTabsProps<Value extends string | number> {
  label: string;
  choices: readonly TabChoice<Value>[];
  value: Value;
  onChange: (value: Value) => void;
  children: ReactNode;
}

export function ChoiceTabs<Value extends string | number>({ label, choices, value, onChange, children }: ChoiceTabsProps<Value>) {
  const byKey = new Map(choices.map((choice) => [String(choice.value), choice.value]));
  return (
    <Tabs.Root
      value={String(value)}
      onValueChange={(key) => {
        const next = byKey.get(key);
        if (next !== undefined) onChange(next);
      }}
      activationMode="automatic"
      className="flex flex-col gap-4"
    >
      <Tabs.List aria-label={label} className="inline-flex w-fit flex-wrap gap-1 rounded-lg border border-line bg-card p-1">
        {choices.map((choice) => (
          <Tabs.Trigger
            key={String(choice.value)}
            value={String(choice.value)}
            className="min-h-target rounded-md px-3 py-1 text-label text-ink-dim hover:bg-hover data-[state=active]:bg-brand-soft data-[state=active]:text-brand-ink"
          >
            {choice.label}
          </Tabs.Trigger>
        ))}
      </Tabs.List>
      <Tabs.Content value={String(value)} className="flex flex-col gap-4 focus-visible:outline-none">
        {children}
      </Tabs.Content>
    </Tabs.Root>
  );
}
