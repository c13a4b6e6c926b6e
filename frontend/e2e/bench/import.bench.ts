import { expect, openApp, test } from '../fixtures';
import { row } from './figures';

// Import of a file of 5,000 requests through the sidebar, against the same creates made from the
// page one at a time with fetch: what the page adds to the calls. Nothing here asserts a speed.

const COUNT = 5000;
/** Reads that need no preflight and write nothing: what one call costs the browser alone. */
const READS = 1000;

test.setTimeout(600_000);

test(`import of ${COUNT} requests through the sidebar`, async ({ page, backend }) => {
  await openApp(page);
  await page.waitForTimeout(1000);
  await page.evaluate(() => {
    const w = window as unknown as { __longest: number };
    w.__longest = 0;
    new PerformanceObserver((list) => list.getEntries().forEach((e) => (w.__longest = Math.max(w.__longest, e.duration)))).observe({
      type: 'longtask',
    });
  });
  const requests = Array.from({ length: COUNT }, (_, i) => ({ name: `r${i}`, url: `http://h/${i}` }));
  const chooser = page.waitForEvent('filechooser');
  await page.getByRole('button', { name: 'Import collections' }).click();
  const started = Date.now();
  const file = Buffer.from(JSON.stringify({ type: 'collection', name: 'Big', requests }));
  await (await chooser).setFiles({ name: 'in.json', mimeType: 'application/json', buffer: file });
  await expect(page.getByTestId('import-status')).toHaveText(`Imported 1 collection and ${COUNT} requests`, { timeout: 580_000 });
  const imported = (Date.now() - started) / 1000;
  const longest = await page.evaluate(() => (window as unknown as { __longest: number }).__longest);

  const { id } = await backend.call<{ id: string }>('POST', '/collections', { name: 'Direct', parentId: null });
  const { direct, read } = await page.evaluate(
    async ({ id, count, reads }) => {
      const t0 = performance.now();
      for (let i = 0; i < count; i++) {
        await fetch('http://localhost:5555/api/requests', {
          method: 'POST',
          headers: { 'Content-Type': 'application/json' },
          body: JSON.stringify({ name: `d${i}`, method: 'GET', url: `http://h/${i}`, collectionId: id }),
        });
      }
      const t1 = performance.now();
      for (let i = 0; i < reads; i++) await (await fetch('http://localhost:5555/api/settings/global-variables')).text();
      return { direct: (t1 - t0) / 1000, read: (performance.now() - t1) / reads };
    },
    { id, count: COUNT, reads: READS },
  );
  console.log(`== import (reference: the same ${COUNT} creates from the page with fetch, one at a time)`);
  row(`import of ${COUNT} requests through the sidebar`, imported, direct, 's');
  row(`import of ${COUNT} requests: longest main-thread task`, longest, -1, 'ms');
  console.log(
    `per call: import ${((imported * 1000) / COUNT).toFixed(2)} ms, fetch create ${((direct * 1000) / COUNT).toFixed(2)} ms, ` +
      `fetch of a read that needs no preflight ${read.toFixed(2)} ms`,
  );
});
