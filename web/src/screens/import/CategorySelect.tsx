// A category picker for the review: every category under its group, with an
// empty choice while none is picked. Unlike the forms' select it is
// controlled and picks at once, and a category it does not know shows as
// none.
import { useQuery } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { CategoryOptions } from "../../components/CategorySelect";
import { CONTROL_CLASS } from "../../components/FormField";
import { budgetQueries } from "../../queries/budget";

interface CategorySelectProps {
  value: number | null;
  onChange: (categoryId: number) => unknown;
  label: string;
  disabled?: boolean;
  invalid?: boolean;
  /** Width and height; full width by default. */
  className?: string;
}

// The form look without its full width: each place gives the select its own.
const SELECT_CLASS = CONTROL_CLASS.replace("w-full", "");

export function CategorySelect({ value, onChange, label, disabled, invalid, className = "w-full" }: CategorySelectProps) {
  const { t } = useTranslation();
  const categories = useQuery(budgetQueries.allCategories()).data ?? [];
  const known = value !== null && categories.some((category) => category.id === value);
  return (
    <select
      aria-label={label}
      value={known ? String(value) : ""}
      disabled={disabled}
      aria-invalid={invalid || undefined}
      onChange={(event) => {
        if (event.target.value !== "") void onChange(Number(event.target.value));
      }}
      className={`${SELECT_CLASS} ${className}`}
    >
      <option value="">{t("import.selectCategory")}</option>
      <CategoryOptions />
    </select>
  );
}
