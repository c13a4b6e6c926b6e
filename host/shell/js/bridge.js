// The page bridge, window.__SHELL_INTERNALS__. Injected at document start into
// the top frame of the app's own pages only. The key stays in this closure:
// frames can post to the message handler too, and the host refuses any
// message without it.
(() => {
  'use strict';
  if (window !== window.top || window.__SHELL_INTERNALS__ !== undefined) return;
  const handler = window.webkit && window.webkit.messageHandlers &&
      window.webkit.messageHandlers.__SHELL_HANDLER__;
  if (!handler) return;
  const post = handler.postMessage.bind(handler);
  const parse = JSON.parse;
  const key = '__SHELL_BRIDGE_KEY__';
  const label = '__SHELL_WINDOW_LABEL__';
  const callbacks = new Map();
  let nextCallback = 1;

  // Resolves with the command's JSON result or rejects with the host's text.
  function invoke(cmd, args = {}) {
    let sent;
    try {
      sent = post({ key, cmd: String(cmd), args: args == null ? {} : args });
    } catch (e) {
      return Promise.reject(String((e && e.message) || e));
    }
    return Promise.resolve(sent).then((reply) => {
      const r = parse(reply);
      if (r.ok) return r.value;
      throw r.error;
    }, (e) => {
      throw String((e && e.message) || e);
    });
  }

  // A function the host can call later (event handlers): returns its id.
  function transformCallback(fn, once = false) {
    const id = nextCallback++;
    callbacks.set(id, { fn, once });
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  function runCallback(id, data) {
    const c = callbacks.get(id);
    if (!c) return;
    if (c.once) callbacks.delete(id);
    c.fn(data);
  }

  const windowInfo = Object.freeze({ label });
  const metadata = Object.freeze({
    currentWindow: windowInfo,
    currentWebview: Object.freeze({ label, windowLabel: label }),
  });
  Object.defineProperty(window, '__SHELL_INTERNALS__', {
    value: Object.freeze({ invoke, transformCallback, unregisterCallback, runCallback, metadata }),
    writable: false,
    enumerable: false,
    configurable: false,
  });
})();
