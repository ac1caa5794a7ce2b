// Settings ("/settings/ai-provider"): a heading, the sub-navigation between
// its sections (tabs; Left/Right, Home and End move between them) and the
// chosen section. The section is kept in the address's search.
import { useNavigate, useSearch } from "@tanstack/react-router";
import { useRef, type KeyboardEvent } from "react";
import { useTranslation } from "react-i18next";
import { SurfaceHeading } from "../../components/SurfaceHeading";
import { validateSettingsSearch } from "../../search";
import { AboutSection } from "./AboutSection";
import { DataSection } from "./DataSection";
import { GeneralSection } from "./GeneralSection";
import { ReadingSection } from "./ReadingSection";
import { SECTION_NAME_KEYS, sectionAfterKey, SETTINGS_SECTIONS, type SettingsSection } from "./sections";

const tabClass = "-mb-px border-b-2 px-1 pb-2 pt-1 text-label outline-offset-2";

export function SettingsScreen() {
  const { t } = useTranslation();
  const section = useSearch({ strict: false, select: (search) => validateSettingsSearch(search).section });
  const navigate = useNavigate();
  const tabs = useRef<Partial<Record<SettingsSection, HTMLButtonElement | null>>>({});

  const choose = (next: SettingsSection) => void navigate({ to: "/settings/ai-provider", search: { section: next } });

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const next = sectionAfterKey(section, event.key);
    if (!next) return;
    event.preventDefault();
    choose(next);
    tabs.current[next]?.focus();
  };

  return (
    <div className="space-y-section-gap">
      <SurfaceHeading>{t("settings.title")}</SurfaceHeading>
      <div role="tablist" aria-label={t("settings.subNavLabel")} className="flex gap-4 border-b border-line" onKeyDown={onKeyDown}>
        {SETTINGS_SECTIONS.map((name) => {
          const selected = name === section;
          return (
            <button
              key={name}
              ref={(element) => {
                tabs.current[name] = element;
              }}
              type="button"
              role="tab"
              id={`settings-tab-${name}`}
              aria-selected={selected}
              aria-controls="settings-panel"
              tabIndex={selected ? 0 : -1}
              className={`${tabClass} ${selected ? "border-brand text-ink" : "border-transparent text-ink-dim hover:text-ink"}`}
              onClick={() => choose(name)}
            >
              {t(SECTION_NAME_KEYS[name])}
            </button>
          );
        })}
      </div>
      <div role="tabpanel" id="settings-panel" aria-labelledby={`settings-tab-${section}`} className="max-w-3xl">
        <SectionContent section={section} />
      </div>
    </div>
  );
}

function SectionContent({ section }: { section: SettingsSection }) {
  if (section === "general") return <GeneralSection />;
  if (section === "reading") return <ReadingSection />;
  if (section === "data") return <DataSection />;
  return <AboutSection />;
}
