import { vi } from "vitest";
import { renderApp, screen } from "../test/renderApp";

// A picker that fails while rendering, to reach the route's error component.
vi.mock("../screens/picker/PickerScreen", () => ({
  PickerScreen: () => {
    throw new Error("the picker broke");
  },
}));

test("a picker that fails shows its error in the picker's own frame, with a retry", async () => {
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  renderApp("/picker", { check_picker_gate: { needs_picker: true } });
  const alert = await screen.findByRole("alert");
  expect(alert).toHaveTextContent("This screen could not be shown");
  expect(alert).toHaveTextContent("the picker broke");
  expect(screen.getByRole("button", { name: "Try again" })).toBeInTheDocument();
  expect(document.getElementById("main-content")).toContainElement(alert);
  expect(screen.queryByRole("navigation", { name: "Modules" })).not.toBeInTheDocument();
});
