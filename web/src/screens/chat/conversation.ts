// What the chat screen shows of one conversation, as a reducer over the turn's
// steps and the core's events, so that chunk assembly is one pure function.
import type { ChatMessage } from "../../queries/chat";

export interface ShownMessage {
  /** History rows keep their id; messages of this visit count down from -1. */
  key: number;
  role: "user" | "assistant";
  content: string;
  /** An answer still arriving: shown plain, no card yet. */
  streaming: boolean;
  /** A tool runs for this answer ("Searching your expenses..."). */
  searching: boolean;
}

export interface ConversationState {
  messages: ShownMessage[];
  nextKey: number;
  /**
   * The running turn takes the answer's events: "open" until the core
   * replies, then "replied" until the closing chunk of its last request (a
   * turn with a search sends a closing chunk per request), then "closed".
   */
  turn: "open" | "replied" | "closed";
}

export type ConversationStep =
  | { type: "history"; messages: ChatMessage[] }
  | { type: "reset" }
  | { type: "turn-started"; question: string }
  | { type: "chunk"; chunk: string; done: boolean }
  | { type: "tool-executing" }
  | { type: "turn-replied" }
  | { type: "answer-replaced"; content: string }
  | { type: "answer-dropped" }
  | { type: "turn-dropped" }
  | { type: "note-added"; content: string };

export const EMPTY_CONVERSATION: ConversationState = { messages: [], nextKey: -1, turn: "closed" };

const shown = (key: number, role: ShownMessage["role"], content: string, streaming = false): ShownMessage => ({
  key,
  role,
  content,
  streaming,
  searching: false,
});

function withLastAnswer(state: ConversationState, change: (answer: ShownMessage) => ShownMessage): ConversationState {
  const last = state.messages.at(-1);
  if (state.turn === "closed" || !last || last.role !== "assistant") return state;
  return { ...state, messages: [...state.messages.slice(0, -1), change(last)] };
}

function dropLast(state: ConversationState, count: number): ConversationState {
  return { ...state, turn: "closed", messages: state.messages.slice(0, state.messages.length - count) };
}

export function conversationReducer(state: ConversationState, step: ConversationStep): ConversationState {
  switch (step.type) {
    case "history":
      return {
        ...state,
        messages: step.messages
          .filter((message) => message.message_type === "chat" || message.message_type === undefined)
          .map((message) => shown(message.id, message.role, message.content)),
      };
    case "reset":
      return { ...state, messages: [], turn: "closed" };
    case "turn-started":
      return {
        turn: "open",
        messages: [...state.messages, shown(state.nextKey, "user", step.question), shown(state.nextKey - 1, "assistant", "", true)],
        nextKey: state.nextKey - 2,
      };
    case "chunk": {
      const next = withLastAnswer(state, (answer) => ({
        ...answer,
        content: answer.content + step.chunk,
        searching: answer.searching && step.chunk === "",
        streaming: !step.done,
      }));
      return step.done && next.turn === "replied" ? { ...next, turn: "closed" } : next;
    }
    case "tool-executing":
      return withLastAnswer(state, (answer) => ({ ...answer, content: "", searching: true, streaming: true }));
    case "turn-replied":
      if (state.turn !== "open") return state;
      return { ...state, turn: state.messages.at(-1)?.streaming ? "replied" : "closed" };
    case "answer-replaced": {
      const next = withLastAnswer(state, (answer) => ({ ...answer, content: step.content, streaming: false, searching: false }));
      return { ...next, turn: "closed" };
    }
    case "answer-dropped":
      return isStreaming(state) ? dropLast(state, 1) : state;
    case "turn-dropped":
      return isStreaming(state) ? dropLast(state, 2) : state;
    case "note-added":
      return {
        ...state,
        messages: [...state.messages, shown(state.nextKey, "assistant", step.content)],
        nextKey: state.nextKey - 1,
      };
  }
}

/** Whether a turn is still running (its answer may still change). */
export const isStreaming = (state: ConversationState) => state.turn !== "closed";

/** A chunk event's payload, or null when it is not one. */
export function readChunk(payload: unknown): { chunk: string; done: boolean } | null {
  if (typeof payload !== "object" || payload === null) return null;
  const { chunk, done } = payload as Record<string, unknown>;
  if (typeof chunk !== "string") return null;
  return { chunk, done: done === true };
}
