// An in-page stand-in for the shell's bridge, for unit tests. It answers
// commands from per-test handlers, records every call, and delivers events
// and channel messages when a test emits them. A command nobody answers is
// rejected the way the shell rejects it ("Command <name> not found").
import { setTransport, type Transport } from "./bridge";

type Reply = unknown | ((args: Record<string, unknown>) => unknown);

export interface MockBridge {
  /** Every call in order, plug-in calls included. */
  readonly calls: Array<{ command: string; args: Record<string, unknown> }>;
  /** Answers `command` with a value, or with what a function returns (it may throw or reject). */
  on(command: string, reply: Reply): MockBridge;
  /** Rejects `command` with this error object or text. */
  fail(command: string, error: unknown): MockBridge;
  /** The arguments of each call of `command`. */
  callsOf(command: string): Array<Record<string, unknown>>;
  /** Delivers an event to the page's listeners. */
  emit(event: string, payload?: unknown): void;
  /** Whether the page listens to `event`. */
  isListening(event: string): boolean;
  /** Sends a message on every open channel. */
  sendOnChannels(message: unknown): void;
  uninstall(): void;
}

export function installMockBridge(replies: Record<string, Reply> = {}): MockBridge {
  const handlers = new Map<string, Reply>(Object.entries(replies));
  const failures = new Map<string, unknown>();
  const listeners = new Map<string, Map<number, (message: { event: string; id: number; payload: unknown }) => void>>();
  const channels = new Map<number, (message: unknown) => void>();
  const calls: MockBridge["calls"] = [];
  let nextId = 1;

  const transport: Transport = {
    async invoke(command, args) {
      const record = (args ?? {}) as Record<string, unknown>;
      calls.push({ command, args: record });
      if (failures.has(command)) throw failures.get(command);
      if (!handlers.has(command)) {
        throw `Command ${command.includes("|") ? command.split("|")[1] : command} not found`;
      }
      const reply = handlers.get(command);
      return typeof reply === "function" ? await reply(record) : reply;
    },
    async listen(event, callback) {
      calls.push({ command: "plugin:event|listen", args: { event } });
      if (failures.has("plugin:event|listen")) throw failures.get("plugin:event|listen");
      const id = nextId++;
      if (!listeners.has(event)) listeners.set(event, new Map());
      listeners.get(event)!.set(id, callback);
      return () => listeners.get(event)?.delete(id);
    },
    channel(onMessage) {
      const id = nextId++;
      channels.set(id, onMessage);
      return { id, close: () => channels.delete(id), toJSON: () => ({ __channel: id }) };
    },
  };
  setTransport(transport);

  const bridge: MockBridge = {
    calls,
    on(command, reply) {
      failures.delete(command);
      handlers.set(command, reply);
      return bridge;
    },
    fail(command, error) {
      failures.set(command, error);
      return bridge;
    },
    callsOf: (command) => calls.filter((call) => call.command === command).map((call) => call.args),
    emit(event, payload = null) {
      for (const [id, callback] of Array.from(listeners.get(event) ?? [])) callback({ event, id, payload });
    },
    isListening: (event) => (listeners.get(event)?.size ?? 0) > 0,
    sendOnChannels(message) {
      for (const callback of Array.from(channels.values())) callback(message);
    },
    uninstall: () => setTransport(null),
  };
  return bridge;
}
