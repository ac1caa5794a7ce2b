// The AI agents the page offers, and the last one used (kept in local storage).
import { readStored, STORAGE_KEYS, writeStored } from "./storage";

export interface Agent {
  id: string;
  nameKey: string;
  descriptionKey: string;
}

export const AGENTS: readonly Agent[] = [
  { id: "budget-helper", nameKey: "agents.budgetHelper.name", descriptionKey: "agents.budgetHelper.description" },
];

export const DEFAULT_AGENT_ID = "budget-helper";

export function findAgent(id: string | null | undefined): Agent | undefined {
  return AGENTS.find((agent) => agent.id === id);
}

/** The last agent used; an id that names no agent is replaced by the default. */
export function lastUsedAgent(): Agent {
  const stored = readStored(STORAGE_KEYS.lastUsedAgentId);
  const agent = findAgent(stored);
  if (agent) return agent;
  if (stored !== null) writeStored(STORAGE_KEYS.lastUsedAgentId, DEFAULT_AGENT_ID);
  return findAgent(DEFAULT_AGENT_ID)!;
}
