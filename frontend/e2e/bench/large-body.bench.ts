import type { Page } from '@playwright/test';
import { expect, openApp, seedStorage, test } from '../fixtures';
import { type Target, directFetch, longestTask, now, openTab, row, seedWorkspace, sendAndShow, startTarget, watchPage } from './page-bench';

// The page's figures against the real back-end service, each printed with a reference measured in
// the same run and the ratio. Nothing here asserts a speed.

let target: Target;
test.beforeAll(async () => (target = await startTarget()));
test.afterAll(async () => new Promise<void>((resolve) => target.server.close(() => resolve())));
test.setTimeout(240_000);

for (const mb of [1, 5, 10, 50]) {
  test(`${mb} MB JSON answer in the body view`, async ({ page }) => {
    await watchPage(page);
    await fetch(target.url(mb)).then((r) => r.arrayBuffer()); // the target makes the body once, before any clock
    // the body is a little over `mb` MiB: within the largest answer allowed, so the service cuts it to the display limit
    await openTab(page, target.url(mb), { maxResponseSizeMb: 2 * mb });
    // the reference first, so the target has the body ready and the editor is loaded for both
    const direct = await directFetch(page, target.url(mb));
    // the editor loaded while the page idles after start, so its loading is not counted here
    await page.waitForFunction(() => 'monaco' in window, undefined, { timeout: 30_000 });
    await page.waitForTimeout(500);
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

/** When the body view first shows a coloured token. */
const colouredAt = (page: Page) =>
  page
    .waitForFunction(
      () =>
        document.querySelector('[data-testid="response-body"]:not([hidden]) .view-lines span[class^="mtk"]:not(.mtk1)')
          ? performance.now()
          : null,
      undefined,
      { polling: 'raf', timeout: 110_000 },
    )
    .then((handle) => handle.jsonValue() as Promise<number>);

// 0.1 MB is indented within what the view colours; 1 MB is shown plain for its size until the switch
for (const mb of [0.1, 1]) {
  test(`large-file optimisations turned off while a ${mb} MB JSON answer is shown`, async ({ page }) => {
    await watchPage(page);
    await fetch(target.url(mb)).then((r) => r.arrayBuffer());
    await openTab(page, target.url(mb));
    await page.waitForFunction(() => 'monaco' in window, undefined, { timeout: 30_000 });
    await page.waitForTimeout(500);
    const { answered, shown } = await sendAndShow(page, 'item 0"');
    await page.waitForTimeout(1500);
    const showing = await longestTask(page, answered, await now(page));
    await page.getByRole('button', { name: 'Settings' }).click();
    const toggle = page.getByRole('dialog', { name: 'Settings' }).getByRole('switch', { name: 'Large file optimizations' });
    await toggle.waitFor();
    await page.waitForTimeout(500);
    const clicked = await now(page);
    await toggle.click();
    const coloured = await colouredAt(page);
    await page.waitForTimeout(2000);
    const longest = await longestTask(page, clicked, await now(page));
    console.log(`== ${mb} MB JSON, "Large file optimizations" turned off while shown (reference: the same answer's own showing)`);
    row(`${mb} MB JSON, switch off to coloured`, Math.max(0, coloured - clicked), shown - answered, 'ms');
    row(`${mb} MB JSON, longest task from the switch`, longest, showing, 'ms');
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

/** The page's JS heap in MiB, read after a collection. */
async function heapOf(page: Page): Promise<() => Promise<number>> {
  const cdp = await page.context().newCDPSession(page);
  return async () => {
    await cdp.send('HeapProfiler.collectGarbage');
    return (await cdp.send('Runtime.getHeapUsage')).usedSize / 1048576;
  };
}

/** Sends and waits until the answer is in and shown. */
async function answered(page: Page): Promise<void> {
  await page.getByTitle('Send (Ctrl+Enter)').click();
  await expect(page.getByTestId('response-status')).toContainText('200', { timeout: 60_000 });
  await page.waitForTimeout(1500);
}

test('JS heap after two 1 MB JSON answers', async ({ page }) => {
  await openTab(page, target.url(1));
  const heap = await heapOf(page);
  await page.waitForTimeout(4000);
  const fresh = await heap();
  for (let i = 0; i < 2; i++) await answered(page);
  const after = await heap();
  console.log('== memory (reference: the same page before any answer)');
  row('JS heap after two 1 MB answers', after, fresh, 'MiB');
});

test('JS heap once the Preview of a 1 MB JSON answer has closed', async ({ page }) => {
  await openTab(page, target.url(1));
  const heap = await heapOf(page);
  await answered(page);
  const shown = await heap();
  const views = page.getByRole('tablist', { name: 'Response views' });
  await views.getByRole('tab', { name: 'Preview' }).click();
  await expect(page.locator('.rp-preview-table td').nth(1)).toHaveText('item 0', { timeout: 60_000 });
  await views.getByRole('tab', { name: 'Body' }).click();
  await page.waitForTimeout(1500);
  const after = await heap();
  console.log('== memory (reference: the same answer shown before the Preview opened)');
  row('JS heap, 1 MB answer, Preview opened and closed', after, shown, 'MiB');
});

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
