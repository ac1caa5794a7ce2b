// Every operation of the picker runs as a mutation under one key, so the
// screen can tell when any of them is running and disable every control.
import { useIsMutating } from "@tanstack/react-query";

export const PICKER_MUTATION = "picker";

export function usePickerBusy(): boolean {
  return useIsMutating({ mutationKey: [PICKER_MUTATION] }) > 0;
}
