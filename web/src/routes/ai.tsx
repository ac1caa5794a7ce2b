// AI: the agents and one screen per agent; the old "/chat" path forwards to
// the default agent, keeping a valid conversation.
import { createRoute, redirect } from "@tanstack/react-router";
import { DEFAULT_AGENT_ID } from "../agents";
import { validateConversationSearch } from "../search";
import { AgentScreen } from "../shell/NotAvailable";
import { RouteError } from "../shell/RouteError";
import { pendingScreen } from "./build";
import { shellRoute } from "./shell";

const aiRoute = createRoute({ getParentRoute: () => shellRoute, path: "/ai" });

const agentRoute = createRoute({
  getParentRoute: () => aiRoute,
  path: "$agentId",
  validateSearch: validateConversationSearch,
  component: AgentScreen,
  errorComponent: RouteError,
});

const chatRoute = createRoute({
  getParentRoute: () => shellRoute,
  path: "/chat",
  validateSearch: validateConversationSearch,
  beforeLoad: ({ search }) => {
    throw redirect({
      to: "/ai/$agentId",
      params: { agentId: DEFAULT_AGENT_ID },
      search: search.conversation === undefined ? {} : { conversation: search.conversation },
      replace: true,
    });
  },
});

export const aiSection = [
  aiRoute.addChildren([
pendingScreen(aiRoute, "/", "nav.agents"), agentRoute]),
  chatRoute,
] as const;
