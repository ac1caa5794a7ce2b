// The AI chat: conversations, their messages, a turn, and the actions a card
// runs. A card's refresh depends on what it runs, so it is read from the
// refresh table's rows of the equivalent direct writes.
import { queryOptions, useQueryClient } from "@tanstack/react-query";
import { invoke, type CommandName } from "../bridge";
import type { ActionType } from "../screens/chat/actionBlocks";
import { refresh } from "../events";
import { WRITE_REFRESHES } from "./refresh";

export interface ChatConversation {
  id: number;
  title?: string | null;
  agent_id: string;
  created_at: string;
  updated_at: string;
}

export interface ChatMessage {
  id: number;
  conversation_id: number;
  role: "user" | "assistant";
  content: string;
  /** "chat", or the tool exchange of a turn ("tool_call", "tool_result"), which the page does not show. */
  message_type: string;
  created_at: string;
}

export const chatQueries = {
  conversations: (agentId: string) =>
    queryOptions({
      queryKey: ["list_conversations", agentId],
      queryFn: () => invoke("list_conversations", { agent_id: agentId }) as Promise<ChatConversation[]>,
    }),
  messages: (conversationId: number) =>
    queryOptions({
      queryKey: ["get_chat_messages", conversationId],
      queryFn: () => invoke("get_chat_messages", { conversation_id: conversationId }) as Promise<ChatMessage[]>,
    }),
};

/** The reads a card's action changes, by action type. */
export const CHAT_ACTION_REFRESHES: Record<Exclude<ActionType, "batch_actions">, readonly CommandName[]> = {
  create_expense: WRITE_REFRESHES.create_expense,
  create_budget_category: WRITE_REFRESHES.create_budget_category,
  update_balance: WRITE_REFRESHES.create_account,
  create_account: WRITE_REFRESHES.create_account,
  update_asset_value: WRITE_REFRESHES.create_asset,
};

/** The chat's commands, with the cache work each needs. */
export function useChatCommands() {
  const queryClient = useQueryClient();
  return {
    send: (args: { message: string; conversationId: number | null; agentId: string; attachmentPath: string | null }) =>
      invoke("send_chat_message", {
        message: args.message,
        conversation_id: args.conversationId,
        agent_id: args.agentId,
        attachment_path: args.attachmentPath,
      }) as Promise<{ conversation_id: number }>,
    /** After a turn: the list shows the new conversation or its new time. */
    turnFinished: () => refresh(queryClient, ["list_conversations", "get_chat_messages"]),
    runAction: async (actionTypes: readonly ActionType[], actionType: ActionType, params: unknown, conversationId: number) => {
      const reply = (await invoke("execute_chat_action", {
        action_type: actionType,
        params,
        conversation_id: conversationId,
      })) as { message: string };
      const reads = actionTypes.flatMap((type) => (type === "batch_actions" ? [] : CHAT_ACTION_REFRESHES[type]));
      refresh(queryClient, [...new Set<CommandName>([...reads, "list_conversations", "get_chat_messages"])]);
      return reply;
    },
    recordCancelled: (actionType: ActionType, conversationId: number) =>
      invoke("record_chat_action_cancelled", { action_type: actionType, conversation_id: conversationId }),
    validateAttachment: (path: string) =>
      invoke("validate_chat_attachment", { file_path: path }) as Promise<{ file_name: string }>,
  };
}
