import type { Page } from '@playwright/test';
import { expect, openApp, seedStorage, storedTab, test } from '../fixtures';
import { longestTask, row } from './figures';
import { seedWorkspace } from './page-bench';

// Start-up of the page with an empty workspace: its longest main-thread task from the first
// script until the page has idled (the code editor loads in that time), against the same
// editor loaded in one piece in a blank page of the same origin, measured in the same run.
// Start-up with a large workspace: from the navigation to the first sidebar row, against the
// page's own fetch and parse of the same listing. Nothing here asserts a speed.

/** Records long tasks from before the app's first script. */
async function watchTasks(page: Page): Promise<void> {
  await page.addInitScript(() => {
    const w = window as unknown as { __tasks: [number, number][] };
    w.__tasks = [];
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) w.__tasks.push([e.startTime, e.duration]);
    }).observe({ type: 'longtask', buffered: true });
  });
}

/** Whether the code editor is in the page (the idle load has finished). */
const editorLoaded = (page: Page) =>
  page.waitForFunction(() => !!(window as unknown as { monaco?: unknown }).monaco, null, { timeout: 60_000 });

/** The editor's loader and main module in a blank page of the app's origin, in one go. */
async function editorInOnePiece(page: Page): Promise<number> {
  const other = await page.context().newPage();
  try {
    await watchTasks(other);
    await other.route('**/bench-blank.html', (route) =>
      route.fulfill({ contentType: 'text/html', body: '<!doctype html><title>blank</title>' }),
    );
    await other.goto('/bench-blank.html');
    await other.evaluate(
      () =>
        new Promise<void>((resolve) => {
          const script = document.createElement('script');
          script.src = '/assets/monaco/vs/loader.js';
          script.onload = () => {
            const amd = (window as unknown as { require: ((deps: string[], done: () => void) => void) & { config(c: unknown): void } })
              .require;
            amd.config({ paths: { vs: '/assets/monaco/vs' } });
            amd(['vs/editor/editor.main'], () => resolve());
          };
          document.head.appendChild(script);
        }),
    );
    await other.waitForTimeout(300);
    return await longestTask(other);
  } finally {
    await other.close();
  }
}

test.setTimeout(180_000);

test('start-up of an empty workspace', async ({ page }) => {
  const runs: number[] = [];
  const oneStart = async (p: Page) => {
    await watchTasks(p);
    await seedStorage(p, {});
    await openApp(p);
    await editorLoaded(p);
    await p.waitForTimeout(1500); // the editor's warm-up after its load
    const tasks = await p.evaluate(() => (window as unknown as { __tasks: [number, number][] }).__tasks);
    console.log(`long tasks (start, length in ms): ${tasks.map(([at, length]) => `${at.toFixed(0)}+${length.toFixed(0)}`).join(' ')}`);
    return longestTask(p);
  };
  for (let i = 0; i < 3; i++) {
    const fresh = await page.context().newPage();
    runs.push(await oneStart(fresh));
    await fresh.close();
  }
  const reference = await editorInOnePiece(page);
  runs.sort((a, b) => a - b);
  console.log(
    `== start-up, empty workspace (reference: the code editor loaded in one piece in a blank page); runs ${runs.map((r) => r.toFixed(0)).join(', ')} ms`,
  );
  row('start-up, empty workspace: longest task (median of 3)', runs[1], reference, 'ms');
  expect(runs[1]).toBeGreaterThan(-1);
});

test('first response right after start-up', async ({ page }) => {
  await watchTasks(page);
  await seedStorage(page, {
    quillon_tabs: { activeId: 'bench', tabs: [storedTab('bench', 'bench', { url: 'http://localhost:5555/api/collections' })] },
  });
  await openApp(page);
  const sendAndWait = async () => {
    const clicked = await page.evaluate(() => performance.now());
    await page.getByTitle('Send (Ctrl+Enter)').click();
    await expect(page.getByTestId('response-body').locator('.view-lines')).toContainText('[', { timeout: 60_000 });
    await page.waitForTimeout(1500);
    return longestTask(page, clicked);
  };
  // Sent at once, while the editor may still be loading: the worst moment for the first response.
  const first = await sendAndWait();
  const later = await sendAndWait();
  console.log('== first response right after start-up (reference: a later response in the same page)');
  row('first response right after start-up: longest task', first, later, 'ms');
});

/** The start-up's two listings fetched side by side and parsed, in a page of the app's origin; in ms, and their size in MB. */
async function listingFetch(page: Page): Promise<{ ms: number; mb: number }> {
  return page.evaluate(async () => {
    const t0 = performance.now();
    const texts = await Promise.all(
      ['collections', 'requests'].map(async (list) => (await fetch(`http://localhost:5555/api/${list}`)).text()),
    );
    texts.forEach((text) => JSON.parse(text));
    return { ms: performance.now() - t0, mb: texts.reduce((n, t) => n + t.length, 0) / 1048576 };
  });
}

const median = (runs: number[]) => [...runs].sort((a, b) => a - b)[Math.floor(runs.length / 2)];

test('start-up with a 100k-request workspace', async ({ page, backend }) => {
  test.setTimeout(900_000);
  await seedStorage(page, {});
  await openApp(page);
  await page.waitForTimeout(1000);
  const emptyElements = await page.evaluate(() => document.getElementsByTagName('*').length);
  await seedWorkspace(backend, 5000, 20);
  const firstRows: number[] = [];
  const references: number[] = [];
  let elements = 0;
  let mb = 0;
  for (let i = 0; i < 3; i++) {
    const fresh = await page.context().newPage();
    await seedStorage(fresh, {});
    const listing = await listingFetch(fresh);
    references.push(listing.ms);
    mb = listing.mb;
    await fresh.goto('/');
    const shown = await fresh.waitForFunction(
      () => (document.querySelector('[data-testid="collection-row"]') ? performance.now() : null),
      null,
      { polling: 'raf', timeout: 120_000 },
    );
    firstRows.push((await shown.jsonValue()) as number);
    await fresh.waitForTimeout(1000);
    elements = await fresh.evaluate(() => document.getElementsByTagName('*').length);
    await fresh.close();
  }
  console.log(
    `== start-up, 100k requests in 5,000 collections, ${mb.toFixed(0)} MB listing (reference: the page's own fetch and parse of it); ` +
      `first row ${firstRows.map((r) => r.toFixed(0)).join(', ')} ms; fetch and parse ${references.map((r) => r.toFixed(0)).join(', ')} ms`,
  );
  row('start-up, 100k requests: first sidebar row (median of 3)', median(firstRows), median(references), 'ms');
  row('start-up, 100k requests: DOM elements (ref.: empty workspace)', elements, emptyElements, 'elements');
});
