// Injected at document start into the application's page (top frame, zennick://app/ only), in
// the page's own script world. Defines window.__zennick.invoke(cmd, args): a Promise resolved
// with the command's JSON result (already parsed) or rejected with the core's error text as a
// plain string; and window.__zennick.request(cmd, args), the same call rejected with a frozen
// {kind, message}: the error's kind ("offline", "not_an_image", …; null when the call was refused
// before a command ran) beside that text.
// The message handlers live only in the bridge's isolated script world (bridge.js), which exists
// in the top frame alone: a subframe has no way to the core. The two worlds share the DOM, so
// calls and replies travel as window events carrying JSON text (text crosses worlds unchanged).
(() => {
  'use strict';
  if (window.top !== window || window.__zennick) return;
  const pending = new Map();
  let nextId = 1;

  const errorText = (e) =>
    e instanceof Error ? String(e.message) : typeof e === 'string' ? e : String(e);

  // The shell refuses a call with the JSON text {kind, message}; anything else is plain text.
  const rejection = (payload) => {
    const text = String(payload);
    try {
      const r = JSON.parse(text);
      if (r && typeof r === 'object' && typeof r.message === 'string') {
        return { kind: typeof r.kind === 'string' ? r.kind : null, message: r.message };
      }
    } catch {
      // plain text
    }
    return { kind: null, message: text };
  };

  window.addEventListener('zennick-bridge-reply', (event) => {
    if (typeof event.detail !== 'string') return;
    const [id, ok, payload] = JSON.parse(event.detail);
    const waiting = pending.get(id);
    if (!waiting) return;
    pending.delete(id);
    const fail = (why) => waiting.reject(waiting.withKind ? Object.freeze(why) : why.message);
    if (!ok) {
      fail(rejection(payload));
      return;
    }
    try {
      waiting.resolve(JSON.parse(payload));
    } catch {
      fail({ kind: null, message: 'bridge: unreadable result' });
    }
  });

  function call(cmd, args, withKind) {
    let text;
    try {
      text = JSON.stringify({ cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (e) {
      const message = errorText(e);
      return Promise.reject(withKind ? Object.freeze({ kind: null, message }) : message);
    }
    const id = nextId++;
    return new Promise((resolve, reject) => {
      pending.set(id, { resolve, reject, withKind });
      window.dispatchEvent(
        new CustomEvent('zennick-bridge-call', { detail: JSON.stringify([id, text]) }),
      );
    });
  }

  Object.defineProperty(window, '__zennick', {
    value: Object.freeze({
      invoke: (cmd, args) => call(cmd, args, false),
      request: (cmd, args) => call(cmd, args, true),
    }),
    writable: false,
    enumerable: false,
    configurable: false,
  });
})();
