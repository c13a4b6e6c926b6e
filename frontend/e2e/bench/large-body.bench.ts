import { expect, test, type Page } from '@playwright/test';
import { storedTab } from '../fixtures';

// Time from the proxy's answer to the rendered body view, and the longest main-thread task in
// between, for a 10 MB JSON response. The back-end service is stood in for by routes, so the
// figures are the front end's alone.

const API = 'http://localhost:5555/api';
const TARGET_BYTES = 10 * 1024 * 1024;

function largeJson(): string {
  const items: unknown[] = [];
  let size = 2;
  for (let id = 0; size < TARGET_BYTES; id++) {
    const item = {
      id,
      name: `item ${id}`,
      tags: ['alpha', 'beta', 'gamma'],
      active: id % 2 === 0,
      score: id * 1.5,
      nested: { a: id, b: `v${id}` },
    };
    items.push(item);
    size += JSON.stringify(item).length + 1;
  }
  return JSON.stringify(items);
}

async function standInForBackend(page: Page, body: string): Promise<void> {
  await page.route(`${API}/collections`, (r) => r.fulfill({ json: [] }));
  await page.route(`${API}/requests`, (r) => r.fulfill({ json: [] }));
  await page.route(`${API}/environments`, (r) => r.fulfill({ json: [] }));
  await page.route(`${API}/settings/global-variables`, (r) => r.fulfill({ json: '[]' }));
  await page.route(`${API}/history**`, (r) => r.fulfill({ json: [] }));
  await page.route(`${API}/proxy/send`, (r) =>
    r.fulfill({
      json: {
        statusCode: 200,
        statusText: 'OK',
        headers: { 'Content-Type': 'application/json' },
        body,
        durationMs: 5,
        sizeBytes: body.length,
        timestamp: new Date().toISOString(),
        actualHttpVersion: '1.1',
      },
    }),
  );
}

test('10 MB JSON response in the body view', async ({ page }) => {
  const body = largeJson();
  await standInForBackend(page, body);
  await page.addInitScript(() => {
    const w = window as unknown as { __longTasks: { start: number; duration: number }[]; __answerAt?: number };
    w.__longTasks = [];
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) w.__longTasks.push({ start: e.startTime, duration: e.duration });
    }).observe({ type: 'longtask', buffered: true });
    const open = XMLHttpRequest.prototype.open;
    XMLHttpRequest.prototype.open = function (this: XMLHttpRequest, method: string, url: string | URL, ...rest: unknown[]) {
      if (String(url).endsWith('/api/proxy/send')) {
        this.addEventListener('load', () => (w.__answerAt = performance.now()));
      }
      return (open as (...a: unknown[]) => void).call(this, method, url, ...rest);
    } as typeof XMLHttpRequest.prototype.open;
  });

  await page.goto('/splash.html');
  const doc = JSON.stringify({ activeId: 'bench', tabs: [storedTab('bench', 'big', { url: 'http://127.0.0.1:9/big' })] });
  await page.evaluate((text) => {
    localStorage.clear();
    localStorage.setItem('quillon_tabs', text);
  }, doc);
  await page.goto('/');
  await expect(page.getByTitle('Send (Ctrl+Enter)')).toBeVisible({ timeout: 20_000 });
  // let the code editor's script load before the clock starts
  await page
    .waitForFunction(() => !!(window as unknown as { monaco?: unknown }).monaco, undefined, { timeout: 20_000 })
    .catch(() => undefined);

  const clickedAt = await page.evaluate(() => performance.now());
  await page.getByTitle('Send (Ctrl+Enter)').click();
  const renderedAt = await page.waitForFunction(
    () => {
      const lines = document.querySelector('[data-testid="response-body"] .view-lines');
      // the editor writes blanks as no-break spaces
      const text = lines?.textContent?.replace(/\u00a0/g, ' ') ?? '';
      return text.includes('"name": "item 0"') ? performance.now() : null;
    },
    undefined,
    { polling: 'raf', timeout: 90_000 },
  );
  const rendered = (await renderedAt.jsonValue()) as number;
  // a frame after the render, to see whether the page answers input again at once
  const inputLatency = await page.evaluate(
    () =>
      new Promise<number>((resolve) => {
        const t0 = performance.now();
        setTimeout(() => resolve(performance.now() - t0), 0);
      }),
  );
  await page.waitForTimeout(500);
  const { answerAt, tasks } = await page.evaluate(() => {
    const w = window as unknown as { __longTasks: { start: number; duration: number }[]; __answerAt?: number };
    return { answerAt: w.__answerAt ?? NaN, tasks: w.__longTasks };
  });
  const during = tasks.filter((t) => t.start + t.duration >= clickedAt && t.start <= rendered + 500);
  const longest = during.reduce((m, t) => Math.max(m, t.duration), 0);
  const total = during.reduce((s, t) => s + t.duration, 0);

  console.log(`body size:                     ${(body.length / 1048576).toFixed(2)} MB`);
  console.log(`answer to rendered body:       ${(rendered - answerAt).toFixed(0)} ms`);
  console.log(`click to rendered body:        ${(rendered - clickedAt).toFixed(0)} ms`);
  console.log(`longest main-thread task:      ${longest.toFixed(0)} ms`);
  console.log(`long tasks (>50 ms):           ${during.length}, ${total.toFixed(0)} ms in all`);
  console.log(`timer delay after the render:  ${inputLatency.toFixed(0)} ms`);
  for (const t of during) {
    console.log(
      `  long task at answer ${t.start - answerAt >= 0 ? '+' : ''}${(t.start - answerAt).toFixed(0)} ms: ${t.duration.toFixed(0)} ms`,
    );
  }
  expect(rendered).toBeGreaterThan(0);
});
