// AI: the agents and one screen per agent; the old "/chat" path forwards to
// the default agent, keeping a valid conversation.
import { createRoute, redirect } from "@tanstack/react-router";
import { DEFAULT_AGENT_ID } from "../agents";
import { validateConversationSearch } from "../search";
import { AgentsScreen, ChatScreen } from "../screens/chat/ChatScreen";
import { RouteError } from "../shell/RouteError";
import { shellRoute } from "./shell";

const aiRoute = createRoute({ getParentRoute: () => shellRoute, path: "/ai" });

const agentsRoute = createRoute({
  getParentRoute: () => aiRoute,
  path: "/",
  component: AgentsScreen,
  errorComponent: RouteError,
});

const agentRoute = createRoute({
  getParentRoute: () => aiRoute,
  path: "$agentId",
  validateSearch: validateConversationSearch,
  component: ChatScreen,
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
agentsRoute, agentRoute]),
  chatRoute,
] as const;
