// Injected at document start into the application's page (top frame, zennick://app/ only).
// Defines window.__zennick.invoke(cmd, args): a Promise resolved with the command's JSON result
// (already parsed) or rejected with the core's error text as a plain string.
// Also turns a primary-button press on a [data-drag-region] element into a window move.
(() => {
  'use strict';
  const handlers = window.webkit && window.webkit.messageHandlers;
  if (!handlers || !handlers.zennick || window.__zennick) return;
  const bridge = handlers.zennick;
  const windowOps = handlers.zennickWindow;

  const errorText = (e) =>
    e instanceof Error ? String(e.message) : typeof e === 'string' ? e : String(e);

  function invoke(cmd, args) {
    let sent;
    try {
      // postMessage structured-clones its argument; the reply settles the returned promise.
      sent = bridge.postMessage({ cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject(errorText(e));
    }
    // Both outcomes settle after the same number of microtasks, so answers keep call order.
    return sent.then(
      (value) => value,
      (e) => {
        throw errorText(e);
      },
    );
  }

  Object.defineProperty(window, '__zennick', {
    value: Object.freeze({ invoke }),
    writable: false,
    enumerable: false,
    configurable: false,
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
