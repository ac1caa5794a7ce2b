// One conversation as both chat views drive it: the history, a turn with its
// streamed answer, the failure cases, and the attachment. The answer's events
// go to this view only while it has a turn running, so the full chat under
// the quick chat does not take the quick chat's answer too.
import { useQuery } from "@tanstack/react-query";
import { useCallback, useEffect, useReducer, useRef, useState } from "react";
import { listen } from "../../bridge";
import type { CommandError } from "../../errors";
import { isAssistantProfileChanged, toCommandError } from "../../errors";
import { chatQueries, useChatCommands } from "../../queries/chat";
import { conversationReducer, EMPTY_CONVERSATION, isStreaming, readChunk } from "./conversation";

/** What the screen shows instead of an answer when a turn cannot run. */
export type TurnNotice =
  | { kind: "not-configured" }
  | { kind: "hosted-ai"; error: CommandError }
  | { kind: "unknown-conversation" }
  | { kind: "profile-changed" }
  | { kind: "attachment"; field: string | undefined };

export interface Attachment {
  path: string;
  name: string;
}

export function attachmentErrorKey(field: string | undefined): string {
  switch (field) {
    case "attachment_unsupported_type":
      return "chat.attachmentUnsupportedType";
    case "attachment_empty":
      return "chat.attachmentEmpty";
    case "attachment_too_large":
      return "chat.attachmentTooLarge";
    default:
      return "chat.attachmentUnreadable";
  }
}

const isAttachmentError = (error: CommandError) => error.type === "validation" && (error.field ?? "").startsWith("attachment_");

interface SessionOptions {
  agentId: string;
  /** The conversation to show; null for a new one. */
  conversationId: number | null;
  /** A turn started a conversation: the view may name it in its address. */
  onConversationStarted?: (id: number) => void;
  failedAnswer: string;
}

export function useChatSession({ agentId, conversationId, onConversationStarted, failedAnswer }: SessionOptions) {
  const commands = useChatCommands();
  const [state, dispatch] = useReducer(conversationReducer, EMPTY_CONVERSATION);
  const [activeId, setActiveId] = useState<number | null>(conversationId);
  const [notice, setNotice] = useState<TurnNotice | null>(null);
  const [attachment, setAttachment] = useState<Attachment | null>(null);
  const [attachmentError, setAttachmentError] = useState<string | null>(null);
  const turnRunning = useRef(false);

  // A conversation chosen elsewhere (the list, the address) replaces what is
  // shown; the address naming the conversation this view just started keeps
  // its streamed turn.
  const [seenId, setSeenId] = useState(conversationId);
  const [loadedFor, setLoadedFor] = useState<number | null>(null);
  if (conversationId !== seenId) {
    setSeenId(conversationId);
    if (conversationId !== activeId) {
      setActiveId(conversationId);
      setNotice(null);
      setLoadedFor(null);
      dispatch({ type: "reset" });
    }
  }

  const answering = isStreaming(state);
  const history = useQuery({ ...chatQueries.messages(activeId ?? 0), enabled: activeId !== null && !answering });
  if (history.data && activeId !== null && loadedFor !== activeId && !history.isFetching) {
    setLoadedFor(activeId);
    dispatch({ type: "history", messages: history.data });
  }

  // The answer's events are taken for the whole life of the view, and a turn
  // starts only once both subscriptions stand, so no early chunk is lost; the
  // reducer gives them to this view's running turn only.
  const subscribed = useRef<Promise<unknown>>(Promise.resolve());
  useEffect(() => {
    const stops: Array<() => void> = [];
    let ended = false;
    const keep = (stop: () => void) => (ended ? stop() : stops.push(stop));
    subscribed.current = Promise.allSettled([
      listen("chat:response-chunk", (payload) => {
        const chunk = readChunk(payload);
        if (chunk) dispatch({ type: "chunk", ...chunk });
      }).then(keep),
      listen("chat:tool-executing", () => dispatch({ type: "tool-executing" })).then(keep),
    ]);
    return () => {
      ended = true;
      for (const stop of stops) stop();
    };
  }, []);

  const fail = (error: CommandError) => {
    if (error.type === "not_configured") {
      dispatch({ type: "answer-dropped" });
      setNotice({ kind: "not-configured" });
    } else if (isAttachmentError(error)) {
      dispatch({ type: "turn-dropped" });
      setAttachmentError(attachmentErrorKey(error.field));
    } else if (error.type === "hosted_ai") {
      dispatch({ type: "answer-dropped" });
      setNotice({ kind: "hosted-ai", error });
    } else if (error.type === "validation") {
      dispatch({ type: "answer-dropped" });
      setNotice({ kind: "unknown-conversation" });
    } else if (isAssistantProfileChanged(error)) {
      dispatch({ type: "answer-dropped" });
      setNotice({ kind: "profile-changed" });
    } else {
      dispatch({ type: "answer-replaced", content: failedAnswer });
    }
  };

  const send = async (text: string) => {
    const message = text.trim();
    if (message === "" || turnRunning.current || isStreaming(state)) return false;
    turnRunning.current = true;
    setNotice(null);
    setAttachmentError(null);
    dispatch({ type: "turn-started", question: message });
    try {
      await subscribed.current;
      const reply = await commands.send({
        message,
        conversationId: activeId,
        agentId,
        attachmentPath: attachment?.path ?? null,
      });
      dispatch({ type: "turn-replied" });
      if (activeId === null) {
        setLoadedFor(reply.conversation_id);
        setActiveId(reply.conversation_id);
        onConversationStarted?.(reply.conversation_id);
      }
      commands.turnFinished();
    } catch (raw) {
      fail(toCommandError(raw));
    } finally {
      turnRunning.current = false;
    }
    return true;
  };

  const attach = async (path: string) => {
    setAttachmentError(null);
    try {
      const checked = await commands.validateAttachment(path);
      setAttachment({ path, name: checked.file_name });
    } catch (raw) {
      setAttachmentError(attachmentErrorKey(toCommandError(raw).field));
    }
  };

  const addNote = useCallback((content: string) => dispatch({ type: "note-added", content }), []);

  return {
    messages: state.messages,
    streaming: isStreaming(state),
    conversationId: activeId,
    /** The chosen conversation's history while it is still to be shown. */
    historyQuery: activeId === null || loadedFor === activeId ? null : history,
    notice,
    attachment,
    attachmentError,
    send,
    attach,
    removeAttachment: () => setAttachment(null),
    addNote,
  };
}
