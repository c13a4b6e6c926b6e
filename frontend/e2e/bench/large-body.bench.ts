import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import type { Page } from '@playwright/test';
import { type Backend, expect, openApp, seedStorage, storedTab, test } from '../fixtures';
import { saveRequest } from '../workspace/sidebar';
import { longestTask, row } from './figures';

// The page's figures against the real back-end service, each printed with a reference measured in
// the same run and the ratio. Nothing here asserts a speed.

function largeJson(bytes: number): string {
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

/** A loopback target that answers /json/<MB> with that many megabytes of JSON, readable by the page too. */
async function startTarget(): Promise<{ server: Server; url: (mb: number) => string }> {
  const bodies = new Map<number, Buffer>();
  const server = createServer((req, res) => {
    const mb = Number(/\/json\/([\d.]+)/.exec(req.url ?? '')?.[1] ?? 0);
    if (!bodies.has(mb)) bodies.set(mb, Buffer.from(largeJson(mb * 1024 * 1024)));
    res.writeHead(200, { 'Content-Type': 'application/json', 'Access-Control-Allow-Origin': '*' });
    res.end(bodies.get(mb));
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const port = (server.address() as AddressInfo).port;
  return { server, url: (mb) => `http://127.0.0.1:${port}/json/${mb}` };
}

/** Records long tasks and when the proxy's answer arrived, from before the app's first script. */
async function watchPage(page: Page): Promise<void> {
  await page.addInitScript(() => {
    const w = window as unknown as { __tasks: [number, number][]; __answerAt: number };
    w.__tasks = [];
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) w.__tasks.push([e.startTime, e.duration]);
    }).observe({ type: 'longtask', buffered: true });
    const open = XMLHttpRequest.prototype.open;
    XMLHttpRequest.prototype.open = function (this: XMLHttpRequest, ...args: unknown[]) {
      if (String(args[1]).endsWith('/api/proxy/send')) this.addEventListener('load', () => (w.__answerAt = performance.now()));
      return (open as (...a: unknown[]) => void).apply(this, args);
    } as typeof XMLHttpRequest.prototype.open;
  });
}

const now = (page: Page) => page.evaluate(() => performance.now());

async function openTab(page: Page, url: string, settings: Record<string, unknown> = {}): Promise<void> {
  await seedStorage(page, {
    quillon_settings: settings,
    quillon_tabs: { activeId: 'bench', tabs: [storedTab('bench', 'bench', { url })] },
  });
  await openApp(page);
}

/** Sends and waits until the body view shows `marker`; returns the answer and render times. */
async function sendAndShow(page: Page, marker: string): Promise<{ clicked: number; answered: number; shown: number }> {
  const clicked = await now(page);
  await page.getByTitle('Send (Ctrl+Enter)').click();
  const shown = (await (
    await page.waitForFunction(
      (text) => {
        const lines = document.querySelector('[data-testid="response-body"] .view-lines');
        return (lines?.textContent?.replace(/\u00a0/g, ' ') ?? '').includes(text) ? performance.now() : null;
      },
      marker,
      { polling: 'raf', timeout: 110_000 },
    )
  ).jsonValue()) as number;
  const answered = await page.evaluate(() => (window as unknown as { __answerAt: number }).__answerAt);
  return { clicked, answered, shown };
}

/**
 * The same body fetched straight from the target and parsed, in a page of the target's own origin
 * (the app's security policy lets it reach the service only): the floor for any display.
 */
async function directFetch(page: Page, url: string): Promise<{ ms: number; longest: number }> {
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

let target: Awaited<ReturnType<typeof startTarget>>;
test.beforeAll(async () => (target = await startTarget()));
test.afterAll(async () => new Promise<void>((resolve) => target.server.close(() => resolve())));
test.setTimeout(240_000);

for (const mb of [10, 50]) {
  test(`${mb} MB JSON answer in the body view`, async ({ page }) => {
    await watchPage(page);
    await fetch(target.url(mb)).then((r) => r.arrayBuffer()); // the target makes the body once, before any clock
    // the body is a little over `mb` MiB: within the largest answer allowed, so the service cuts it to the display limit
    await openTab(page, target.url(mb), { maxResponseSizeMb: 2 * mb });
    // the reference first, so the target has the body ready and the editor is loaded for both
    const direct = await directFetch(page, target.url(mb));
    // in the indented form and in the raw one (a body the service cut is no JSON any more)
    const { answered, shown } = await sendAndShow(page, 'item 0"');
    await page.waitForTimeout(1000);
    const longest = await longestTask(page, answered, (await now(page)) - 500);
    console.log(`== ${mb} MB JSON (reference: the page fetching and parsing the same body straight from the target)`);
    row(`${mb} MB JSON, answer to body shown`, shown - answered, direct.ms, 'ms');
    row(`${mb} MB JSON, longest main-thread task from the answer`, longest, direct.longest, 'ms');
    expect(shown).toBeGreaterThan(0);
  });
}

test('first response of a session', async ({ page }) => {
  await watchPage(page);
  await openTab(page, target.url(0.001));
  await page.waitForTimeout(4000); // the app idles after start
  const first = await sendAndShow(page, '"name": "item 0"');
  await page.waitForTimeout(300);
  const firstLongest = await longestTask(page, first.clicked, first.shown);
  const later = await sendAndShow(page, '"name": "item 0"');
  await page.waitForTimeout(300);
  const laterLongest = await longestTask(page, later.clicked, later.shown);
  console.log('== first response of a session (reference: a later response in the same page)');
  row('longest main-thread task, click to body', firstLongest, laterLongest, 'ms');
  row('click to body shown', first.shown - first.clicked, later.shown - later.clicked, 'ms');
});

test('JS heap after two 1 MB JSON answers', async ({ page }) => {
  await openTab(page, target.url(1));
  const cdp = await page.context().newCDPSession(page);
  const heap = async () => {
    await cdp.send('HeapProfiler.collectGarbage');
    return (await cdp.send('Runtime.getHeapUsage')).usedSize / 1048576;
  };
  await page.waitForTimeout(4000);
  const fresh = await heap();
  for (let i = 0; i < 2; i++) {
    await page.getByTitle('Send (Ctrl+Enter)').click();
    await expect(page.getByTestId('response-status')).toContainText('200', { timeout: 60_000 });
    await page.waitForTimeout(1500);
  }
  const after = await heap();
  console.log('== memory (reference: the same page before any answer)');
  row('JS heap after two 1 MB answers', after, fresh, 'MiB');
});

async function seedWorkspace(backend: Backend, collections: number, perCollection: number): Promise<void> {
  for (let c = 0; c < collections; c++) {
    const { id } = await backend.call<{ id: string }>('POST', '/collections', { name: `Collection ${c}`, parentId: null });
    for (let r = 0; r < perCollection; r += 50) {
      await Promise.all(Array.from({ length: Math.min(50, perCollection - r) }, (_, k) => saveRequest(backend, id, `req ${c}-${r + k}`)));
    }
  }
}

test('start-up with a 10k-request workspace', async ({ page, backend }) => {
  await watchPage(page);
  await seedStorage(page, {});
  const start = async () => {
    await openApp(page);
    await page.waitForTimeout(1000);
    return longestTask(page, 0, await now(page));
  };
  const empty = await start();
  await seedWorkspace(backend, 20, 500);
  const full = await start();
  console.log('== start-up (reference: the same start with an empty workspace)');
  row('longest main-thread task, 10k requests', full, empty, 'ms');
});
