import type { Browser } from './desktop-app';
import { waitFor } from './desktop-app';

/**
 * What is wrong with how a dialog or menu lies: an empty box, one outside the window, content
 * cut off outside a scrolling part, or a part that scrolls while the box still has room to grow
 * (the box collapsed around it). The box may take the window's height less `margin`; without a
 * margin it never scrolls. Measured in one go, so a window still settling gives a fault rather
 * than a mix of two sizes.
 */
export async function layoutFaults(browser: Browser, target: Target, margin?: number): Promise<string[]> {
  const measure = (el: HTMLElement | null, sel: string, gap: number | null) => {
    const most = gap === null ? null : innerHeight - gap;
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
  };
  return (await browser.execute(
    withFinder(`return (${measure.toString()})(findOne(arguments[0]), arguments[1], arguments[2]);`),
    target,
    describe(target),
    margin ?? null,
  )) as string[];
}

export async function innerSize(browser: Browser): Promise<{ width: number; height: number }> {
  return browser.execute(() => ({ width: innerWidth, height: innerHeight }));
}

/** Types a URL into the active tab's address field. */
export async function enterUrl(browser: Browser, url: string): Promise<void> {
  const input: Target = { role: 'textbox', placeholder: 'Enter request URL' };
  // A new tab opens the field itself, maybe while it is looked for; otherwise a click on its
  // display does, or on its input while it is still leaving edit mode.
  const editing = () => browser.execute(() => (document.activeElement as HTMLInputElement | null)?.placeholder === 'Enter request URL');
  await waitFor('the URL field to open', async () => {
    if (await editing()) return true;
    await (await find(browser, { field: 'Enter request URL' })).click().catch(() => undefined);
    return editing();
  });
  // Not setValue: the driver's clear takes the focus away, and the field then leaves edit mode.
  await browser.keys(['Control', 'a']);
  await (await find(browser, input)).addValue(url);
}

export async function send(browser: Browser): Promise<void> {
  await (await find(browser, { role: 'button', name: 'Send' })).click();
}

/** The status badge once an answer whose status matches `expected` is shown. */
export async function status(browser: Browser, expected: RegExp, timeout = 15_000): Promise<string> {
  let head = '';
  const script = withFinder(`
    const pane = findOne({ role: 'region', name: 'Response' });
    const text = pane ? pane.innerText : '';
    return {
      head: text.split('\\n').slice(0, 3).join(' '),
      badge: !pane || text.includes('Sending request') ? '' : (pane.querySelector('[data-testid="response-status"]')?.textContent ?? '').trim(),
    };`);
  try {
    return await waitFor(
      `an answer with status ${expected}`,
      async () => {
        const seen = (await browser.execute(script)) as { head: string; badge: string };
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

/** Clicks, as the driver's user would, the element `target` names once it is shown. */
export async function clickOn(browser: Browser, target: Target): Promise<void> {
  await (await find(browser, target)).click();
}

/**
 * What a test points at, as a person or a screen reader names it: a role with its accessible
 * name, a field's label or placeholder, or shown text; `within` narrows to the inside of
 * another such target, `nth` picks among several (0 first, -1 last).
 */
export interface Target {
  role?: string;
  name?: string;
  label?: string;
  placeholder?: string;
  text?: string;
  /** The element's data-testid, as the Chromium suite's getByTestId. */
  testId?: string;
  /** Only a toggle button that is pressed (true) or not (false). */
  pressed?: boolean;
  /** A variable-aware field by its placeholder: its input while edited, else its display. */
  field?: string;
  /** `text` and `name` match as a whole (the default), at the start, or anywhere. */
  match?: 'is' | 'starts' | 'has';
  within?: Target;
  nth?: number;
}

/** Runs in the page: the shown elements `target` names, in document order. */
function findAll(target: Target): HTMLElement[] {
  const implicitRoles: Record<string, (el: HTMLElement) => boolean> = {
    button: (el) => el.tagName === 'BUTTON' || (el.tagName === 'INPUT' && ['button', 'submit'].includes((el as HTMLInputElement).type)),
    textbox: (el) =>
      el.tagName === 'TEXTAREA' ||
      (el.tagName === 'INPUT' && ['text', 'password', 'search', 'url', ''].includes((el as HTMLInputElement).type)),
    combobox: (el) => el.tagName === 'SELECT',
    spinbutton: (el) => el.tagName === 'INPUT' && (el as HTMLInputElement).type === 'number',
    checkbox: (el) => el.tagName === 'INPUT' && (el as HTMLInputElement).type === 'checkbox',
    link: (el) => el.tagName === 'A' && el.hasAttribute('href'),
    dialog: (el) => el.tagName === 'DIALOG',
    complementary: (el) => el.tagName === 'ASIDE',
    heading: (el) => /^H[1-6]$/.test(el.tagName),
    region: (el) => el.tagName === 'SECTION' && (el.hasAttribute('aria-label') || el.hasAttribute('aria-labelledby')),
  };
  const clean = (s: string | null | undefined) => (s ?? '').replace(/\s+/g, ' ').trim();
  const matches = (have: string, want: string) =>
    target.match === 'starts' ? have.startsWith(want) : target.match === 'has' ? have.includes(want) : have === want;
  const labelOf = (el: HTMLElement): string => {
    const labelled = el.getAttribute('aria-labelledby');
    if (labelled)
      return clean(
        labelled
          .split(' ')
          .map((id) => document.getElementById(id)?.textContent)
          .join(' '),
      );
    const labels = (el as HTMLInputElement).labels;
    if (labels?.length) {
      // A wrapping label's own text, without the control's.
      return clean(
        [...labels]
          .map((l) =>
            [...l.childNodes]
              .filter((n) => !n.contains(el))
              .map((n) => n.textContent)
              .join(' '),
          )
          .join(' '),
      );
    }
    return '';
  };
  const nameOf = (el: HTMLElement): string =>
    clean(el.getAttribute('aria-label')) ||
    labelOf(el) ||
    clean(el.innerText) ||
    clean(el.getAttribute('title')) ||
    clean(el.getAttribute('placeholder'));
  const shown = (el: HTMLElement) => el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden';
  let scope: HTMLElement[] = [document.body];
  if (target.within) {
    const outer = findAll(target.within);
    scope = outer.length ? outer : [];
  }
  if (target.field !== undefined) {
    const parts = scope
      .flatMap((root) => [...root.querySelectorAll<HTMLElement>('app-var-input')])
      .filter((f) => [...f.querySelectorAll('input')].some((i) => i.getAttribute('placeholder') === target.field))
      .map((f) => [...f.querySelectorAll<HTMLElement>('input, [tabindex]')].find(shown))
      .filter((p): p is HTMLElement => !!p);
    if (target.nth === undefined) return parts;
    const one = parts.at(target.nth);
    return one ? [one] : [];
  }
  const all = scope.flatMap((root) => [...root.querySelectorAll<HTMLElement>('*')]);
  const found = [...new Set(all)].filter((el) => {
    if (!shown(el)) return false;
    if (target.role) {
      const role = el.getAttribute('role');
      if (role ? role !== target.role : !implicitRoles[target.role]?.(el)) return false;
    }
    if (target.name !== undefined && !matches(nameOf(el), target.name)) return false;
    if (target.label !== undefined && clean(el.getAttribute('aria-label')) !== target.label && labelOf(el) !== target.label) return false;
    if (target.placeholder !== undefined && el.getAttribute('placeholder') !== target.placeholder) return false;
    if (target.testId !== undefined && el.dataset['testid'] !== target.testId) return false;
    if (target.pressed !== undefined && el.getAttribute('aria-pressed') !== String(target.pressed)) return false;
    if (target.text !== undefined) {
      if (!matches(clean(el.innerText), target.text)) return false;
      // the innermost element with the text, not each of its ancestors
      if ([...el.children].some((c) => c instanceof HTMLElement && shown(c) && matches(clean(c.innerText), target.text!))) return false;
    }
    return true;
  });
  if (target.nth === undefined) return found;
  const one = found.at(target.nth);
  return one ? [one] : [];
}

/** Runs in the page: the one element `target` names, or null. */
function findOne(target: Target): HTMLElement | null {
  return findAll(target)[0] ?? null;
}

/** A script that runs `body` with the page's finder defined; the driver serialises functions alone. */
function withFinder(body: string): string {
  return `${findAll.toString()}\n${findOne.toString()}\n${body}`;
}

function describe(target: Target): string {
  return JSON.stringify(target);
}

export interface DOMRectLike {
  x: number;
  y: number;
  width: number;
  height: number;
  top: number;
  left: number;
  right: number;
  bottom: number;
}

/** The box of the element `target` names once it is shown. */
export async function boxOf(browser: Browser, target: Target, timeout = 10_000): Promise<DOMRectLike> {
  const script = withFinder(`
    const found = findOne(arguments[0]);
    if (!found) return null;
    const r = found.getBoundingClientRect();
    return { x: r.x, y: r.y, width: r.width, height: r.height, top: r.top, left: r.left, right: r.right, bottom: r.bottom };`);
  return waitFor(
    `${describe(target)} to show`,
    async () => ((await browser.execute(script, target)) as DOMRectLike | null) ?? undefined,
    timeout,
  );
}

/** The element `target` names, for the driver to click or type into, once it is shown. */
export async function find(browser: Browser, target: Target, timeout = 10_000): Promise<WebdriverIO.Element> {
  const script = withFinder('return findOne(arguments[0]);');
  return waitFor(
    `${describe(target)} to show`,
    async () => {
      const ref = (await browser.execute(script, target)) as unknown;
      if (!ref) return undefined;
      const el: WebdriverIO.Element = await browser.$(ref as WebdriverIO.Element).getElement();
      return (await el.isExisting()) ? el : undefined;
    },
    timeout,
  );
}

/** How many shown elements `target` names. */
export async function countOf(browser: Browser, target: Target): Promise<number> {
  return (await browser.execute(withFinder('return findAll(arguments[0]).length;'), target)) as number;
}

/** Runs `fn` in the page on the element `target` names (null when none is shown). */
export async function onElement<T>(browser: Browser, target: Target, fn: string): Promise<T> {
  return (await browser.execute(withFinder(`return (${fn})(findOne(arguments[0]));`), target)) as T;
}

/** Waits until nothing `target` names is shown. */
export async function goneFrom(browser: Browser, target: Target): Promise<void> {
  await waitFor(`${describe(target)} to go`, async () => (await countOf(browser, target)) === 0);
}
