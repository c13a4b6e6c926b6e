// Links meant for another window (target "_blank") with an http, https,
// mailto or tel address go to the shell plugin's open command.
(() => {
  'use strict';
  if (window !== window.top) return;
  document.addEventListener('click', (e) => {
    const link = e.target instanceof Element ? e.target.closest('a') : null;
    if (!link || link.target !== '_blank') return;
    let url;
    try {
      url = new URL(link.href);
    } catch {
      return;
    }
    if (!['http:', 'https:', 'mailto:', 'tel:'].includes(url.protocol)) return;
    e.preventDefault();
    const bridge = window.__SHELL_INTERNALS__;
    if (bridge) bridge.invoke('plugin:shell|open', { path: url.href }).catch(() => {});
  });
})();
