// The page's side of the bridge: a script injected at document start into
// every page of the main window, before any script of the page runs. It
// defines window.__LODRA_IPC__ (frozen, not replaceable):
//
//   invoke(cmd, args = {}) -> Promise   resolves with the reply value; rejects
//                                       with the AppError object, or a text
//                                       for refused or unknown calls
//   listen(event, cb) -> Promise<unlisten>   cb({event, id, payload})
//   channel(onMessage) -> {id, close()}       pass {__channel: id} in args
//
// Calls go to the native side through the script-message handler "lodra",
// each with an id unique to this page (a page-load nonce and a count, so an
// answer meant for an earlier page matches no call of this one). The answer
// comes back through __answer(id, text), which the shell evaluates in the
// page; the text is "1" + JSON on success, "0" + JSON on rejection. Events
// come back through __deliver, which the shell evaluates with every batch of
// messages in order.
#pragma once

namespace lodra::shell {

inline constexpr char const* kBridgeScript = R"JS((() => {
  "use strict";
  if (window.__LODRA_IPC__) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const port = handlers && handlers.lodra;
  const listeners = new Map(); // event name -> Map(listener id -> callback)
  const channels = new Map(); // channel id -> callback
  const calls = new Map(); // call id -> resolve of the call's answer text
  const pageNonce = Math.random().toString(36).slice(2, 12) || "0";
  let nextChannel = 1;
  let nextCall = 1;

  function invoke(cmd, args) {
    if (!port) return Promise.reject("The Lodra bridge is not available in this page");
    const id = pageNonce + "-" + nextCall++;
    const message = { id, cmd: String(cmd) };
    if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
      const view = args instanceof ArrayBuffer ? new Uint8Array(args) : new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
      message.bytes = Array.from(view);
    } else {
      message.args = args === undefined ? {} : args;
    }
    return new Promise((resolve) => {
      calls.set(id, resolve);
      try {
        port.postMessage(message);
      } catch (error) {
        calls.delete(id);
        throw error;
      }
    }).then((answer) => {
      const value = JSON.parse(answer.slice(1));
      if (answer[0] === "1") return value;
      throw value;
    });
  }

  function listen(event, callback) {
    return invoke("plugin:event|listen", { event, target: { kind: "Any" }, handler: 0 }).then((id) => {
      if (!listeners.has(event)) listeners.set(event, new Map());
      listeners.get(event).set(id, callback);
      return () => {
        const forEvent = listeners.get(event);
        if (forEvent) forEvent.delete(id);
        return invoke("plugin:event|unlisten", { event, eventId: id }).catch(() => {});
      };
    });
  }

  function channel(onMessage) {
    const id = nextChannel++;
    channels.set(id, onMessage);
    return { id, close: () => channels.delete(id), toJSON: () => ({ __channel: id }) };
  }

  function deliverOne(kind, target, payload) {
    if (kind === 1) {
      const callback = channels.get(Number(target));
      if (callback) callback(payload);
      return;
    }
    const forEvent = listeners.get(target);
    if (!forEvent) return;
    for (const [id, callback] of Array.from(forEvent)) {
      try {
        callback({ event: target, id, payload });
      } catch (error) {
        console.error(error);
      }
    }
  }

  function __answer(id, answer) {
    const resolve = calls.get(id);
    if (!resolve) return;
    calls.delete(id);
    resolve(answer);
  }

  function __deliver(batch) {
    for (const [kind, target, payload] of batch) deliverOne(kind, target, payload);
  }

  Object.defineProperty(window, "__LODRA_IPC__", {
    value: Object.freeze({ invoke, listen, channel, __answer, __deliver }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();)JS";

} // namespace lodra::shell
