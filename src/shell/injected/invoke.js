// Injected at document start into the application's page (top frame, zennick://app/ only), in
// the page's own script world. Defines window.__zennick.invoke(cmd, args): a Promise resolved
// with the command's JSON result (already parsed) or rejected with the core's error text as a
// plain string.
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

  window.addEventListener('zennick-bridge-reply', (event) => {
    if (typeof event.detail !== 'string') return;
    const [id, ok, payload] = JSON.parse(event.detail);
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    if (!ok) {
      call.reject(payload);
      return;
    }
    try {
      call.resolve(JSON.parse(payload));
    } catch {
      call.reject('bridge: unreadable result');
    }
  });

  function invoke(cmd, args) {
    let text;
    try {
      text = JSON.stringify({ cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject(errorText(e));
    }
    const id = nextId++;
    return new Promise((resolve, reject) => {
      pending.set(id, { resolve, reject });
      window.dispatchEvent(
        new CustomEvent('zennick-bridge-call', { detail: JSON.stringify([id, text]) }),
      );
    });
  }

  Object.defineProperty(window, '__zennick', {
    value: Object.freeze({ invoke }),
    writable: false,
    enumerable: false,
    configurable: false,
  });
})();
