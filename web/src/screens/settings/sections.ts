// The settings sections in the order of the sub-navigation, with the key of
// each one's name. The chosen section lives in the address ("?section="), so
// a reload or a link lands on the same one.
import { SETTINGS_SECTIONS, type SettingsSection } from "../../search";

export const SECTION_NAME_KEYS: Record<SettingsSection, string> = {
  general: "settings.navGeneral",
  reading: "settings.navReadingStatements",
  data: "settings.navYourData",
  about: "settings.navAbout",
};

export { SETTINGS_SECTIONS, type SettingsSection };

/** The section a Left/Right/Home/End key moves to from `current`, or null for other keys. */
export function sectionAfterKey(current: SettingsSection, key: string): SettingsSection | null {
  const index = SETTINGS_SECTIONS.indexOf(current);
  const last = SETTINGS_SECTIONS.length - 1;
  const moves: Record<string, number> = {
    ArrowRight: (index + 1) % SETTINGS_SECTIONS.length,
    ArrowDown: (index + 1) % SETTINGS_SECTIONS.length,
    ArrowLeft: (index + last) % SETTINGS_SECTIONS.length,
    ArrowUp: (index + last) % SETTINGS_SECTIONS.length,
    Home: 0,
    End: last,
  };
  return key in moves ? SETTINGS_SECTIONS[moves[key]] : null;
}
