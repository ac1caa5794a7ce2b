// The page's only way out: commands, events and plug-in calls through the
// shell's bridge (window.__LODRA_IPC__, injected by the desktop shell before
// any script of the page runs). No other module touches the transport; unit
// tests put an in-page mock in its place (bridge.mock.ts).
//
// Every rejection reaches callers as a CommandError (errors.ts), so screens
// never see the transport's raw shapes.
import type { Commands } from "./commands.generated";
import { CommandError, toCommandError } from "./errors";
import type { DatasetSwitched } from "./records";

export type { Commands } from "./commands.generated";
export type CommandName = keyof Commands;
export type CommandArgs<K extends CommandName> = Commands[K]["args"];
export type CommandReply<K extends CommandName> = Commands[K]["reply"];

/** What the shell's bridge script provides (see the desktop shell's bridge script). */
export interface Transport {
  invoke(command: string, args?: unknown): Promise<unknown>;
  listen(event: string, callback: (message: { event: string; id: number; payload: unknown }) => void): Promise<() => unknown>;
  channel(onMessage: (message: unknown) => void): { id: number; close(): void; toJSON(): unknown };
}

declare global {
  interface Window {
    __LODRA_IPC__?: Transport;
  }
}

const MISSING_BRIDGE = "The Lodra bridge is not available in this page";

const missingTransport: Transport = {
  invoke: () => Promise.reject(MISSING_BRIDGE),
  listen: () => Promise.reject(MISSING_BRIDGE),
  channel: () => {
    throw new CommandError({ message: MISSING_BRIDGE });
  },
};

let replacement: Transport | null = null;

function transport(): Transport {
  return replacement ?? window.__LODRA_IPC__ ?? missingTransport;
}

/** Puts a transport in place of the shell's (tests); null gives the shell's back. */
export function setTransport(next: Transport | null): void {
  replacement = next;
}

async function call(name: string, args: unknown): Promise<unknown> {
  try {
    return await transport().invoke(name, args ?? {});
  } catch (raw) {
    throw toCommandError(raw);
  }
}

type ArgsParameter<K extends CommandName> = Record<string, never> extends CommandArgs<K>
  ? [args?: CommandArgs<K>]
  : [args: CommandArgs<K>];

/** Runs one of the core's commands; argument keys are snake_case as the core names them. */
export function invoke<K extends CommandName>(name: K, ...[args]: ArgsParameter<K>): Promise<CommandReply<K>> {
  return call(name, args) as Promise<CommandReply<K>>;
}

/** The events the page listens to, with their payloads. */
export interface EventPayloads {
  "dataset:switched": DatasetSwitched;
  "recurring:applied": number;
  "recurring-income:applied": number;
  "auth:callback-received": null;
  "auth:cloud-link-failed": string | null;
  "import:progress": unknown;
  "import:complete": unknown;
  "import:error": unknown;
  "chat:response-chunk": unknown;
  "chat:tool-executing": null;
}

export type EventName = keyof EventPayloads;
export type Unlisten = () => void;

/** Subscribes to an event of the core; the promise rejects when the subscription is refused. */
export async function listen<E extends EventName>(event: E, handler: (payload: EventPayloads[E]) => void): Promise<Unlisten> {
  let unlisten: () => unknown;
  try {
    unlisten = await transport().listen(event, (message) => handler(message.payload as EventPayloads[E]));
  } catch (raw) {
    throw toCommandError(raw);
  }
  return () => {
    void Promise.resolve(unlisten()).catch(() => {});
  };
}

// --- Plug-in calls --------------------------------------------------------

export interface FileFilter {
  name: string;
  extensions: string[];
}

/** An update the updater found: the handle of the download and what to show. */
export interface AvailableUpdate {
  rid: number;
  version: string;
  body?: string | null;
}

export type UpdateProgress =
  | { event: "Started"; data: { contentLength?: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

export const plugins = {
  /** The program's version text. */
  appVersion: () => call("plugin:app|version", {}) as Promise<string>,

  /** A single-file open dialog with one filter; null when cancelled. */
  async openFile(filter: FileFilter): Promise<string | null> {
    const chosen = await call("plugin:dialog|open", { options: { filters: [filter], multiple: false } });
    if (Array.isArray(chosen)) return typeof chosen[0] === "string" ? chosen[0] : null;
    return typeof chosen === "string" ? chosen : null;
  },

  /** Opens a web link in the system browser. */
  openUrl: (url: string) => call("plugin:opener|open_url", { url }) as Promise<null>,

  /** Asks the updater for a newer version; null when there is none. */
  async checkForUpdate(): Promise<AvailableUpdate | null> {
    const found = await call("plugin:updater|check", {});
    if (typeof found !== "object" || found === null) return null;
    const update = found as Record<string, unknown>;
    if (update.available === false || typeof update.version !== "string") return null;
    return { rid: Number(update.rid), version: update.version, body: typeof update.body === "string" ? update.body : null };
  },

  /** Downloads and installs an update, reporting progress on a channel. */
  async downloadAndInstall(update: AvailableUpdate, onProgress: (progress: UpdateProgress) => void): Promise<void> {
    const progress = transport().channel((message) => onProgress(message as UpdateProgress));
    try {
      await call("plugin:updater|download_and_install", { rid: update.rid, onEvent: { __channel: progress.id } });
    } finally {
      progress.close();
    }
  },

  /** Restarts the program. */
  restart: () => call("plugin:process|restart", {}) as Promise<null>,
};
