import type { Page } from '@playwright/test';
import { openApp, seedStorage, storedTab } from '../fixtures';
import { type Browser, DesktopApp, waitFor } from '../webkit/desktop-app';
import { clickText } from '../webkit/page';

// One bench's steps in either engine: the page served to Chromium through Playwright, or the
// desktop app (WebKitGTK) through WebKit's WebDriver server. The steps run in the page and keep
// their own clock there; the driver only starts them and reads what they wrote.

export type EngineName = 'Chromium' | 'WebKit';

export interface Engine {
  readonly name: EngineName;
  /** Runs `fn` in the page and gives its (synchronous) result. */
  run<R, A = null>(fn: (arg: A) => R, arg?: A): Promise<R>;
  /** Polls `fn` in the page until it gives a truthy value, and gives it. */
  until<R, A = null>(what: string, fn: (arg: A) => R | null | undefined | false, arg?: A, timeoutMs?: number): Promise<R>;
  /** Clicks the shown element `selector` matches, or the first whose text starts with `text`, as a user would. */
  click(selector: string, text?: string): Promise<void>;
  /** Opens the app afresh with one tab on `url` and these settings. */
  open(url: string, settings?: Record<string, unknown>): Promise<void>;
}

export const pause = (ms: number) => new Promise((r) => setTimeout(r, ms));

/** The Chromium page of Playwright's fixtures (the served build against the service on its shipped port). */
export function chromium(page: Page): Engine {
  return {
    name: 'Chromium',
    run: (fn, arg) => page.evaluate(fn, arg as never),
    until: async (what, fn, arg, timeoutMs = 110_000) =>
      (await page.waitForFunction(fn, arg as never, { polling: 100, timeout: timeoutMs })).jsonValue() as never,
    click: async (selector, text) => {
      const found = page.locator(selector);
      await (text === undefined ? found.first() : found.filter({ hasText: text }).first()).click();
    },
    open: async (url, settings = {}) => {
      await seedStorage(page, tabStorage(url, settings));
      await openApp(page);
      await page.evaluate(instrument);
    },
  };
}

/** The staged desktop app, started under WebDriver; stop it with `app.stop()`. */
export function webkit(app: DesktopApp): Engine {
  const browser = (): Browser => app.browser;
  return {
    name: 'WebKit',
    run: (fn, arg) => browser().execute(fn as (a: unknown) => never, (arg ?? null) as never),
    until: (what, fn, arg, timeoutMs = 110_000) =>
      waitFor(what, async () => (await browser().execute(fn as (a: unknown) => never, (arg ?? null) as never)) || undefined, timeoutMs),
    click: async (selector, text) => {
      if (text !== undefined) return clickText(browser(), selector, text, 'starts');
      await (await browser().$(selector)).click();
    },
    open: async (url, settings = {}) => {
      // The app keeps its tabs as they change, never on leaving, so a reload starts from these.
      await browser().execute(
        (items: Record<string, unknown>) => {
          localStorage.clear();
          for (const [key, value] of Object.entries(items)) localStorage.setItem(key, JSON.stringify(value));
          location.reload();
        },
        tabStorage(url, settings),
      );
      await pause(500);
      await app.ready();
      await browser().execute(instrument);
    },
  };
}

function tabStorage(url: string, settings: Record<string, unknown>): Record<string, unknown> {
  return { quillon_settings: settings, quillon_tabs: { activeId: 'bench', tabs: [storedTab('bench', 'bench', { url })] } };
}

/** What `instrument` keeps on the page's window. */
export interface Watch {
  /** Main-thread blocks, [start, length] in ms: gaps in a heartbeat that beats every 4 ms while the thread is free. */
  blocks: [number, number][];
  sentAt: number;
  answerAt: number;
  /** The last proxied request's own body, to fetch the same answer again. */
  payload: string;
  /** Set by `watchBody` when the marker shows, and by `watchFrame` when the preview's first row does. */
  shownAt: number;
  doneAt: number;
}

/**
 * Runs in the page: a heartbeat of MessageChannel messages every 4 ms, whose gaps are the
 * main-thread blocks (WebKit reports no long tasks), and a record of the proxied request.
 */
export function instrument(): void {
  const w = window as unknown as { __bench?: Watch };
  if (w.__bench) return;
  const bench: Watch = { blocks: [], sentAt: 0, answerAt: 0, payload: '', shownAt: 0, doneAt: 0 };
  w.__bench = bench;
  const channel = new MessageChannel();
  let last = performance.now();
  channel.port1.onmessage = () => {
    const at = performance.now();
    if (at - last > 20) bench.blocks.push([last, at - last]);
    last = at;
    setTimeout(() => channel.port2.postMessage(0), 4);
  };
  channel.port2.postMessage(0);
  const proxied = new WeakSet<XMLHttpRequest>();
  const open = XMLHttpRequest.prototype.open;
  XMLHttpRequest.prototype.open = function (this: XMLHttpRequest, ...args: unknown[]) {
    if (String(args[1]).endsWith('/api/proxy/send')) {
      proxied.add(this);
      this.addEventListener('load', () => (bench.answerAt = performance.now()));
    }
    return (open as (...a: unknown[]) => void).apply(this, args);
  } as typeof XMLHttpRequest.prototype.open;
  const send = XMLHttpRequest.prototype.send;
  XMLHttpRequest.prototype.send = function (this: XMLHttpRequest, ...args: unknown[]) {
    if (proxied.has(this)) {
      bench.sentAt = performance.now();
      bench.payload = String(args[0]);
    }
    return (send as (...a: unknown[]) => void).apply(this, args);
  } as typeof XMLHttpRequest.prototype.send;
}

export const now = (engine: Engine) => engine.run(() => performance.now());

const watch = (engine: Engine) => engine.run(() => (window as unknown as { __bench: Watch }).__bench);

/** The longest main-thread block that overlaps from..to; the blocks over 100 ms are printed, from `from` on, to show where the time goes. */
export async function longestBlock(engine: Engine, from: number, to = Infinity): Promise<number> {
  const { blocks } = await watch(engine);
  const within = blocks.filter(([start, length]) => start + length >= from && start <= to);
  const long = within.filter(([, length]) => length > 100).map(([start, length]) => `${(start - from).toFixed(0)}+${length.toFixed(0)}`);
  if (long.length > 0) console.log(`${engine.name} blocks over 100 ms (start from the step, length, in ms): ${long.join(' ')}`);
  return within.reduce((m, [, length]) => Math.max(m, length), 0);
}

const BODY = '[data-testid="response-body"]:not([hidden]) .view-lines';

/** From now on, notes when the body view first shows `marker` after it did not, as the editor writes it. */
export async function watchBody(engine: Engine, marker: string): Promise<void> {
  await engine.run(
    ([text, body]) => {
      const bench = (window as unknown as { __bench: Watch }).__bench;
      bench.shownAt = 0;
      const shows = () => (document.querySelector(body)?.textContent?.replace(/\u00a0/g, ' ') ?? '').includes(text);
      let hidden = !shows();
      const observer = new MutationObserver(() => {
        if (!shows()) hidden = true;
        else if (hidden) {
          observer.disconnect();
          bench.shownAt = performance.now();
        }
      });
      observer.observe(document.body, {
        subtree: true,
        childList: true,
        characterData: true,
        attributes: true,
        attributeFilter: ['hidden'],
      });
    },
    [marker, BODY] as const,
  );
}

const shownAt = (engine: Engine) =>
  engine.until('the body to show', () => (window as unknown as { __bench: Watch }).__bench.shownAt || null);

export const SEND = 'button[title="Send (Ctrl+Enter)"]';

export interface Shown {
  clicked: number;
  sent: number;
  answered: number;
  shown: number;
}

/** Sends and waits until the body view shows `marker`. */
export async function sendAndShow(engine: Engine, marker: string): Promise<Shown> {
  await watchBody(engine, marker);
  const clicked = await now(engine);
  await engine.click(SEND);
  const shown = await shownAt(engine);
  const { sentAt, answerAt } = await watch(engine);
  return { clicked, sent: sentAt, answered: answerAt, shown };
}

/** Waits until the body view shows `marker` (already or soon); gives when it was seen. */
export function bodyShows(engine: Engine, marker: string): Promise<number> {
  return engine.until(
    `the body to show ${marker}`,
    ([text, body]) =>
      (document.querySelector(body)?.textContent?.replace(/\u00a0/g, ' ') ?? '').includes(text) ? performance.now() : null,
    [marker, BODY] as const,
  );
}

/**
 * The floor for any display of the last answer: the page fetching the same answer from the
 * service itself and parsing it and its body, in the same engine; and the longest block meanwhile.
 */
export async function ownFetchAndParse(engine: Engine): Promise<{ ms: number; longest: number }> {
  await engine.run(() => {
    const bench = (window as unknown as { __bench: Watch }).__bench;
    bench.doneAt = 0;
    const t0 = performance.now();
    void fetch('http://localhost:5555/api/proxy/send', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: bench.payload,
    })
      .then((r) => r.text())
      .then((text) => {
        const answer = JSON.parse(text) as { body: string };
        JSON.parse(answer.body);
        bench.shownAt = t0;
        bench.doneAt = performance.now();
      });
  });
  const done = await engine.until('the own fetch', () => (window as unknown as { __bench: Watch }).__bench.doneAt || null);
  const from = (await watch(engine)).shownAt;
  await pause(300);
  return { ms: done - from, longest: await longestBlock(engine, from, done + 200) };
}

/** Opens a desktop app session for `steps`, always ending it. */
export async function inDesktopApp<T>(steps: (engine: Engine) => Promise<T>): Promise<T> {
  const app = new DesktopApp();
  try {
    await app.start();
    return await steps(webkit(app));
  } catch (error) {
    console.log(app.output.slice(-4000));
    throw error;
  } finally {
    await app.stop();
    app.dispose();
  }
}
