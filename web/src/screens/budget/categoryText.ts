// The budget's words for where a category stands.
import type { CategoryStatus } from "../../components/categoryStatus";

/** The badge's translation key for a status; the amount is what is left or over. */
export function statusBadgeKey(status: CategoryStatus): string {
  switch (status) {
    case "over":
      return "budget.categoryOverBy";
    case "met":
      return "budget.categoryFullySpent";
    case "under":
      return "budget.categoryLeft";
    default:
      return "budget.categoryNoTarget";
  }
}
