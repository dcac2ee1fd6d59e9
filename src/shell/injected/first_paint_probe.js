// Start-up measurement only (--bench-first-paint): reports once the loaded page has painted,
// i.e. two animation frames after its load event.
window.addEventListener('load', () =>
  requestAnimationFrame(() =>
    requestAnimationFrame(() => window.webkit.messageHandlers.zennickBench.postMessage('ready')),
  ),
);
