// Answers the window test's questions about the main page, one at a time
// through the host: where the visible elements that match a selector are and
// what they show, what local storage holds, which workers ran. It reads the
// page; the test clicks and types through the display. The one exception is
// choosing an option of a <select>, whose list is drawn outside the page.
(() => {
  "use strict";
  const bridge = window.__SHELL_INTERNALS__;
  if (
    window !== window.top ||
    !bridge ||
    bridge.metadata.currentWindow.label !== "main"
  )
    return;

  // Every worker the page starts, and what came of it.
  const workers = [];
  const NativeWorker = window.Worker;
  if (NativeWorker) {
    window.Worker = new Proxy(NativeWorker, {
      construct(target, args) {
        const seen = {
          name: (args[1] && args[1].name) || "",
          url: String(args[0]),
          messages: 0,
          errors: 0,
        };
        workers.push(seen);
        const worker = Reflect.construct(target, args);
        worker.addEventListener("message", () => seen.messages++);
        worker.addEventListener("error", () => seen.errors++);
        return worker;
      },
    });
  }

  const shown = (el) => {
    const r = el.getBoundingClientRect();
    return r.width > 0 && r.height > 0;
  };
  const describe = (el) => {
    const r = el.getBoundingClientRect();
    return {
      x: r.x,
      y: r.y,
      width: r.width,
      height: r.height,
      text: el.innerText === undefined ? el.textContent : el.innerText,
      value: "value" in el ? String(el.value) : null,
      title: el.getAttribute("title"),
    };
  };
  const questions = {
    find: ({ selector, text }) =>
      [...document.querySelectorAll(selector)]
        .filter(shown)
        .filter((el) => !text || (el.textContent || "").includes(text))
        .map(describe),
    choose: ({ selector, value }) => {
      const el = document.querySelector(selector);
      if (!el) return false;
      el.value = value;
      el.dispatchEvent(new Event("change", { bubbles: true }));
      return true;
    },
    focused: ({ selector }) =>
      !!document.activeElement && document.activeElement.matches(selector),
    storage: ({ key }) => localStorage.getItem(key),
    // From now on every press of a mouse button holds the page's thread for
    // this long once the page has handled it, as a busy page on a slow
    // machine does: the events that come meanwhile wait behind it.
    holdOnPress: ({ ms }) => {
      window.addEventListener("mousedown", () => {
        const until = performance.now() + ms;
        while (performance.now() < until);
      });
      return true;
    },
    workers: () => workers,
  };

  const answer = async (q) => {
    try {
      return { ok: true, value: await questions[q.ask](q) };
    } catch (e) {
      return { ok: false, error: String((e && e.message) || e) };
    }
  };
  const loop = async () => {
    let last = { ok: true, value: "ready" };
    for (;;)
      last = await answer(await bridge.invoke("probe_step", { answer: last }));
  };
  if (document.readyState === "loading")
    document.addEventListener("DOMContentLoaded", () => void loop());
  else void loop();
})();
