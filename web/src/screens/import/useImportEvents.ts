// The reading's three events, turned into the flow's actions. The screen
// listens for as long as it is shown; the flow decides which events still
// matter for the step it is in.
import { useEffect, type Dispatch } from "react";
import { listen, type Unlisten } from "../../bridge";
import { readResult } from "./draft";
import { eventFailure, isStage, type ImportAction } from "./flow";

function progressAction(payload: unknown): ImportAction | null {
  if (typeof payload !== "object" || payload === null) return null;
  const { stage, message } = payload as { stage?: unknown; message?: unknown };
  return isStage(stage) ? { type: "progress", stage, message: typeof message === "string" ? message : null } : null;
}

function completeAction(payload: unknown): ImportAction | null {
  const result = readResult(payload);
  return result ? { type: "complete", result } : null;
}

function errorAction(payload: unknown): ImportAction | null {
  const failure = eventFailure(payload);
  return failure ? { type: "failed", failure } : null;
}

const READERS = {
  "import:progress": progressAction,
  "import:complete": completeAction,
  "import:error": errorAction,
} as const;

export function useImportEvents(dispatch: Dispatch<ImportAction>): void {
  useEffect(() => {
    const unlistens: Unlisten[] = [];
    let stopped = false;
    for (const [event, read] of Object.entries(READERS) as Array<[keyof typeof READERS, (payload: unknown) => ImportAction | null]>) {
      listen(event, (payload) => {
        const action = read(payload);
        if (action) dispatch(action);
      }).then(
        (unlisten) => (stopped ? unlisten() : unlistens.push(unlisten)),
        () => undefined,
      );
    }
    return () => {
      stopped = true;
      for (const unlisten of unlistens) unlisten();
    };
  }, [dispatch]);
}
