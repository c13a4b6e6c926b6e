import { expect, openApp, test } from '../fixtures';

// Import of a file of 5,000 requests through the sidebar, against the same creates made from the
// page one at a time with fetch: what the page adds to the calls. Nothing here asserts a speed.

const COUNT = 5000;

function row(name: string, quillon: number, reference: number, unit: string): void {
  console.log(`figure\tpage: ${name}\t${quillon.toFixed(3)}\t${reference > 0 ? reference.toFixed(3) : '-'}\t${unit}`);
  console.log(`${name.padEnd(60)} ${quillon.toFixed(0)} ${unit}   reference ${reference.toFixed(0)} ${unit}`);
}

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
  const direct = await page.evaluate(
    async ({ id, count }) => {
      const t0 = performance.now();
      for (let i = 0; i < count; i++) {
        await fetch('http://localhost:5555/api/requests', {
          method: 'POST',
          headers: { 'Content-Type': 'application/json' },
          body: JSON.stringify({ name: `d${i}`, method: 'GET', url: `http://h/${i}`, collectionId: id }),
        });
      }
      return (performance.now() - t0) / 1000;
    },
    { id, count: COUNT },
  );
  console.log(`== import (reference: the same ${COUNT} creates from the page with fetch, one at a time)`);
  row(`import of ${COUNT} requests through the sidebar`, imported, direct, 's');
  row(`import of ${COUNT} requests: longest main-thread task`, longest, 0, 'ms');
});
