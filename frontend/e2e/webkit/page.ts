import type { Browser } from './desktop-app';
import { shown, waitFor } from './desktop-app';

/**
 * What is wrong with how a dialog or menu lies: an empty box, one outside the window, content
 * cut off outside a scrolling part, or a part that scrolls while the box still has room to grow
 * (the box collapsed around it). The box may take the window's height less `margin`; without a
 * margin it never scrolls. Measured in one go, so a window still settling gives a fault rather
 * than a mix of two sizes.
 */
export async function layoutFaults(browser: Browser, selector: string, margin?: number): Promise<string[]> {
  return browser.execute(
    (sel, gap) => {
      const most = gap === null ? null : innerHeight - gap;
      const el = document.querySelector(sel);
      if (!el) return [`${sel} is not there`];
      const r = el.getBoundingClientRect();
      const faults: string[] = [];
      if (r.width < 1 || r.height < 1) faults.push(`${sel} is empty: ${r.width}x${r.height}`);
      if (r.top < -1 || r.left < -1 || r.bottom > innerHeight + 1 || r.right > innerWidth + 1)
        faults.push(`${sel} lies outside the window: ${JSON.stringify(r)} in ${innerWidth}x${innerHeight}`);
      const scrolls = (e: Element) => /(auto|scroll)/.test(getComputedStyle(e).overflowY) && e.scrollHeight > e.clientHeight + 1;
      for (const part of el.querySelectorAll('*')) {
        const p = part.getBoundingClientRect();
        if (p.width < 1 || p.height < 1) continue;
        let scroller: Element | null = null;
        for (let a = part.parentElement; a && a !== el; a = a.parentElement)
          if (/(auto|scroll|hidden)/.test(getComputedStyle(a).overflowY)) scroller = a;
        if (scroller) continue; // cut off by a part of the box that scrolls; that part is checked itself
        if (p.top < r.top - 1 || p.bottom > r.bottom + 1 || p.left < r.left - 1 || p.right > r.right + 1)
          faults.push(
            `${part.className || part.tagName} is cut off: ${Math.round(p.top)}..${Math.round(p.bottom)} in ${Math.round(r.top)}..${Math.round(r.bottom)}`,
          );
        if (scrolls(part) && (most === null || r.height < most - 2))
          faults.push(
            `${part.className} scrolls (${part.clientHeight} of ${part.scrollHeight} px) while the box is ${Math.round(r.height)} px of at most ${most ?? 'its content'}`,
          );
      }
      return faults;
    },
    selector,
    margin ?? null,
  );
}

export async function innerSize(browser: Browser): Promise<{ width: number; height: number }> {
  return browser.execute(() => ({ width: innerWidth, height: innerHeight }));
}

/** Types a URL into the active tab's address field. */
export async function enterUrl(browser: Browser, url: string): Promise<void> {
  // A new tab focuses the field itself; otherwise a click on its display opens it.
  const field = browser.$('.ub-url input');
  if (!(await field.isDisplayed())) await (await shown(browser, '.ub-url .vi-display')).click();
  const input = await shown(browser, '.ub-url input');
  await input.setValue(url);
}

export async function send(browser: Browser): Promise<void> {
  await (await shown(browser, 'button[title="Send (Ctrl+Enter)"]')).click();
}

/** The status badge once an answer whose status matches `expected` is shown. */
export async function status(browser: Browser, expected: RegExp, timeout = 15_000): Promise<string> {
  let head = '';
  try {
    return await waitFor(
      `an answer with status ${expected}`,
      async () => {
        const seen = await browser.execute(() => ({
          head: (document.querySelector('.rp-head') as HTMLElement | null)?.innerText ?? '',
          badge: document.querySelector('.rp-sending')
            ? ''
            : (document.querySelector('[data-testid="response-status"]')?.textContent ?? '').trim(),
        }));
        head = seen.head;
        return expected.test(seen.badge) ? seen.badge : undefined;
      },
      timeout,
    );
  } catch (e) {
    throw new Error(`${(e as Error).message}; the response pane shows "${head}"`);
  }
}

/** The body view's visible lines, with the editor's no-break spaces as blanks. */
export async function bodyText(browser: Browser): Promise<string> {
  return browser.execute(() =>
    ((document.querySelector('[data-testid="response-body"] .view-lines') as HTMLElement | null)?.innerText ?? '').replace(/\u00a0/g, ' '),
  );
}

/** The body view's visible lines, top to bottom. */
export async function bodyLines(browser: Browser): Promise<string[]> {
  return browser.execute(() =>
    [...document.querySelectorAll<HTMLElement>('[data-testid="response-body"] .view-line')]
      .sort((a, b) => a.getBoundingClientRect().top - b.getBoundingClientRect().top)
      .map((line) => line.innerText.replace(/\u00a0/g, ' ')),
  );
}

export async function waitForBody(browser: Browser, fragment: string): Promise<string> {
  return waitFor(`a body with ${fragment}`, async () => {
    const text = await bodyText(browser);
    return text.includes(fragment) ? text : undefined;
  });
}

export async function storedJson(browser: Browser, key: string): Promise<Record<string, unknown>> {
  return JSON.parse((await browser.execute((k) => localStorage.getItem(k), key)) ?? '{}') as Record<string, unknown>;
}

/** Clicks the shown element whose text (trimmed) is `text` (or starts with it, or has it), among those `selector` matches. */
export async function clickText(browser: Browser, selector: string, text: string, match: 'is' | 'starts' | 'has' = 'is'): Promise<void> {
  // Found by the page itself, then clicked by the driver as a user would.
  const index = await waitFor(`${selector} "${text}"`, async () => {
    const found = await browser.execute(
      (sel, want, how) =>
        [...document.querySelectorAll<HTMLElement>(sel)].findIndex((el) => {
          const own = el.innerText.replace(/\s+/g, ' ').trim();
          const matches = how === 'is' ? own === want : how === 'starts' ? own.startsWith(want) : own.includes(want);
          return matches && el.getClientRects().length > 0;
        }),
      selector,
      text,
      match,
    );
    return found >= 0 ? found + 1 : undefined;
  });
  const all = await browser.$$(selector).getElements();
  await all[index - 1].click();
}

export async function gone(browser: Browser, selector: string): Promise<void> {
  await waitFor(`${selector} to go`, () => browser.execute((s) => !document.querySelector(s), selector));
}
