// Injected at document start into the application's page (top frame, zennick://app/ only), in
// the bridge's isolated script world: the only world whose window.webkit.messageHandlers holds
// the application's handlers. Relays calls from the page world (invoke.js) to the core and the
// replies back, in arrival order.
// Also turns a primary-button press on a [data-drag-region] element into a window move.
(() => {
  'use strict';
  const handlers = window.webkit && window.webkit.messageHandlers;
  if (window.top !== window || !handlers || !handlers.zennick) return;
  const bridge = handlers.zennick;
  const windowOps = handlers.zennickWindow;

  const errorText = (e) =>
    e instanceof Error ? String(e.message) : typeof e === 'string' ? e : String(e);
  const reply = (id, ok, payload) =>
    window.dispatchEvent(
      new CustomEvent('zennick-bridge-reply', { detail: JSON.stringify([id, ok, payload]) }),
    );

  window.addEventListener('zennick-bridge-call', (event) => {
    if (typeof event.detail !== 'string') return;
    let id, text;
    try {
      [id, text] = JSON.parse(event.detail);
    } catch {
      return;
    }
    let sent;
    try {
      // The reply to the JSON text of {cmd, args} is the JSON text of the result.
      sent = bridge.postMessage(String(text));
    } catch (e) {
      sent = Promise.reject(e);
    }
    // Both outcomes settle after the same number of microtasks, so answers keep call order.
    sent.then(
      (json) => reply(id, true, json),
      (e) => reply(id, false, errorText(e)),
    );
  });

  if (!windowOps) return;
  const INTERACTIVE =
    'a[href],button,input,select,textarea,option,label,summary,details,' +
    '[contenteditable]:not([contenteditable="false"]),[role="button"],[role="link"],' +
    '[role="textbox"],[role="menuitem"],[role="tab"],[role="checkbox"],[data-no-drag]';
  window.addEventListener(
    'mousedown',
    (e) => {
      if (e.button !== 0 || !(e.target instanceof Element)) return;
      if (!e.target.closest('[data-drag-region]') || e.target.closest(INTERACTIVE)) return;
      e.preventDefault(); // no text selection while the window moves
      windowOps.postMessage(e.detail === 2 ? 'toggle-maximize' : 'drag');
    },
    true,
  );
})();
