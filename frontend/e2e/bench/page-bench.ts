import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import type { Page } from '@playwright/test';
import { type Backend, openApp, seedStorage, storedTab } from '../fixtures';
import { saveRequest } from '../workspace/sidebar';

export { longestTask, row } from './figures';

// What the page benchmarks share: a loopback target with large bodies, a record of long tasks, and
// the row `make bench` gathers into its table. Nothing here asserts a speed.

export function largeJson(bytes: number): string {
  const items: string[] = [];
  let size = 2;
  for (let id = 0; size < bytes; id++) {
    const item = JSON.stringify({
      id,
      name: `item ${id}`,
      tags: ['alpha', 'beta', 'gamma'],
      active: id % 2 === 0,
      score: id * 1.5,
      nested: { a: id, b: `v${id}` },
    });
    items.push(item);
    size += item.length + 1;
  }
  return '[' + items.join(',') + ']';
}

export function largeHtml(bytes: number): string {
  const rows: string[] = [];
  let size = 0;
  for (let id = 0; size < bytes; id++) {
    const row = `<tr><td>${id}</td><td>item ${id}</td><td>alpha beta gamma</td></tr>\n`;
    rows.push(row);
    size += row.length;
  }
  return `<!doctype html><html><body><table>\n${rows.join('')}</table></body></html>`;
}

export interface Target {
  server: Server;
  /** /json/<MB>: that many megabytes of JSON; /html/<MB>: of HTML. */
  url: (mb: number, kind?: 'json' | 'html') => string;
}

/** A loopback target that answers with large bodies, readable by the page too. */
export async function startTarget(): Promise<Target> {
  const bodies = new Map<string, Buffer>();
  const server = createServer((req, res) => {
    const [, kind = 'json', size = '0'] = /\/(json|html)\/([\d.]+)/.exec(req.url ?? '') ?? [];
    const mb = Number(size);
    const key = `${kind}/${mb}`;
    if (!bodies.has(key)) bodies.set(key, Buffer.from(kind === 'html' ? largeHtml(mb * 1048576) : largeJson(mb * 1048576)));
    res.writeHead(200, { 'Content-Type': kind === 'html' ? 'text/html' : 'application/json', 'Access-Control-Allow-Origin': '*' });
    res.end(bodies.get(key));
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const port = (server.address() as AddressInfo).port;
  return { server, url: (mb, kind = 'json') => `http://127.0.0.1:${port}/${kind}/${mb}` };
}

type Watched = { __tasks: [number, number][]; __answerAt: number; __sentAt: number };

/** Records long tasks, when the proxy's request left and when its answer arrived, from before the app's first script. */
export async function watchPage(page: Page): Promise<void> {
  await page.addInitScript(() => {
    const w = window as unknown as Watched;
    w.__tasks = [];
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) w.__tasks.push([e.startTime, e.duration]);
    }).observe({ type: 'longtask', buffered: true });
    const proxied = new WeakSet<XMLHttpRequest>();
    const open = XMLHttpRequest.prototype.open;
    XMLHttpRequest.prototype.open = function (this: XMLHttpRequest, ...args: unknown[]) {
      if (String(args[1]).endsWith('/api/proxy/send')) {
        proxied.add(this);
        this.addEventListener('load', () => (w.__answerAt = performance.now()));
      }
      return (open as (...a: unknown[]) => void).apply(this, args);
    } as typeof XMLHttpRequest.prototype.open;
    const send = XMLHttpRequest.prototype.send;
    XMLHttpRequest.prototype.send = function (this: XMLHttpRequest, ...args: unknown[]) {
      if (proxied.has(this)) w.__sentAt = performance.now();
      return (send as (...a: unknown[]) => void).apply(this, args);
    } as typeof XMLHttpRequest.prototype.send;
  });
}

export const now = (page: Page) => page.evaluate(() => performance.now());

export async function openTab(page: Page, url: string, settings: Record<string, unknown> = {}): Promise<void> {
  await seedStorage(page, {
    quillon_settings: settings,
    quillon_tabs: { activeId: 'bench', tabs: [storedTab('bench', 'bench', { url })] },
  });
  await openApp(page);
}

/** Waits until the body view shows `marker`; returns when. */
export async function bodyShows(page: Page, marker: string): Promise<number> {
  return (await (
    await page.waitForFunction(
      (text) => {
        const lines = document.querySelector('[data-testid="response-body"]:not([hidden]) .view-lines');
        return (lines?.textContent?.replace(/\u00a0/g, ' ') ?? '').includes(text) ? performance.now() : null;
      },
      marker,
      { polling: 'raf', timeout: 110_000 },
    )
  ).jsonValue()) as number;
}

/**
 * From now on, when the body view first shows `marker` after it did not: the moment the editor
 * writes it, as it writes the frame that paints it. A frame polled for it can miss a first screen
 * that the next long task replaced before the poll's next turn.
 */
async function watchBody(page: Page, marker: string): Promise<() => Promise<number>> {
  await page.evaluate((text) => {
    const shows = () => {
      const lines = document.querySelector('[data-testid="response-body"]:not([hidden]) .view-lines');
      return (lines?.textContent?.replace(/\u00a0/g, ' ') ?? '').includes(text);
    };
    let hidden = !shows();
    (window as unknown as { __bodyShown: Promise<number> }).__bodyShown = new Promise((resolve) => {
      const observer = new MutationObserver(() => {
        if (!shows()) hidden = true;
        else if (hidden) {
          observer.disconnect();
          resolve(performance.now());
        }
      });
      observer.observe(document.body, {
        subtree: true,
        childList: true,
        characterData: true,
        attributes: true,
        attributeFilter: ['hidden'],
      });
    });
  }, marker);
  return () => page.evaluate(() => (window as unknown as { __bodyShown: Promise<number> }).__bodyShown);
}

/** Sends and waits until the body view shows `marker`; returns the click, answer, sent and render times. */
export async function sendAndShow(page: Page, marker: string): Promise<{ clicked: number; sent: number; answered: number; shown: number }> {
  const shows = await watchBody(page, marker);
  const clicked = await now(page);
  await page.getByTitle('Send (Ctrl+Enter)').click();
  const shown = await shows();
  const { answered, sent } = await page.evaluate(() => {
    const w = window as unknown as Watched;
    return { answered: w.__answerAt, sent: w.__sentAt };
  });
  return { clicked, sent, answered, shown };
}

/** When the last proxied request left. */
export const sentAt = (page: Page) => page.evaluate(() => (window as unknown as Watched).__sentAt);

/**
 * The same body fetched straight from the target and parsed, in a page of the target's own origin
 * (the app's security policy lets it reach the service only): the floor for any display.
 */
export async function directFetch(page: Page, url: string): Promise<{ ms: number; longest: number }> {
  const other = await page.context().newPage();
  try {
    await other.goto(url.replace(/\/json\/.*/, '/json/0.001'));
    return await other.evaluate(async (u) => {
      const tasks: number[] = [];
      new PerformanceObserver((list) => list.getEntries().forEach((e) => tasks.push(e.duration))).observe({ type: 'longtask' });
      const t0 = performance.now();
      JSON.parse(await (await fetch(u)).text());
      const ms = performance.now() - t0;
      await new Promise((r) => setTimeout(r, 200));
      return { ms, longest: Math.max(0, ...tasks) };
    }, url);
  } finally {
    await other.close();
  }
}

/** Runs `jobs` with at most `width` of them under way at once. */
async function inParallel<T>(jobs: (() => Promise<T>)[], width: number): Promise<T[]> {
  const out: T[] = new Array(jobs.length);
  let next = 0;
  const worker = async () => {
    while (next < jobs.length) {
      const at = next++;
      out[at] = await jobs[at]();
    }
  };
  await Promise.all(Array.from({ length: width }, worker));
  return out;
}

/** `collections` top-level collections of `perCollection` requests each, through the service's own creates. */
export async function seedWorkspace(backend: Backend, collections: number, perCollection: number): Promise<void> {
  const ids = await inParallel(
    Array.from(
      { length: collections },
      (_, c) => async () => (await backend.call<{ id: string }>('POST', '/collections', { name: `Collection ${c}`, parentId: null })).id,
    ),
    32,
  );
  await inParallel(
    ids.flatMap((id, c) => Array.from({ length: perCollection }, (_, r) => () => saveRequest(backend, id, `req ${c}-${r}`))),
    32,
  );
}
