// Frameless windows: a left press on an element that itself carries
// data-drag-region (any value but "false") drags the window; a double click
// there toggles maximisation. The handlers sit on the document, so the
// element's own handlers have already run.
//
// The drag starts with the first move of the held button rather than at the
// press: once the window manager moves a window it keeps the pointer, and a
// double click would never reach the page.
(() => {
  'use strict';
  if (window !== window.top) return;
  let pressed = false;
  const invoke = (cmd) => {
    const bridge = window.__SHELL_INTERNALS__;
    if (bridge) bridge.invoke(cmd).catch(() => {});
  };
  document.addEventListener('mousedown', (e) => {
    pressed = false;
    const target = e.target;
    if (!(target instanceof Element)) return;
    const region = target.getAttribute('data-drag-region');
    if (region === null || region === 'false') return;
    if (e.button !== 0 || (e.detail !== 1 && e.detail !== 2)) return;
    e.preventDefault();
    e.stopImmediatePropagation();
    if (e.detail === 2) invoke('plugin:window|internal_toggle_maximize');
    else pressed = true;
  });
  document.addEventListener('mousemove', (e) => {
    if (!pressed) return;
    pressed = false;
    if (e.buttons & 1) invoke('plugin:window|start_dragging');
  });
  document.addEventListener('mouseup', () => {
    pressed = false;
  });
})();
