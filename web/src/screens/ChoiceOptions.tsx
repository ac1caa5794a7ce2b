// The options of a fixed choice list (screens/choices.ts), labelled in the
// page's language.
import { useTranslation } from "react-i18next";

export function ChoiceOptions({ list }: { list: ReadonlyArray<readonly [string, string]> }) {
  const { t } = useTranslation();
  return (
    <>
      {list.map(([value, labelKey]) => (
        <option key={value} value={value}>
          {t(labelKey)}
        </option>
      ))}
    </>
  );
}
