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

const BODY = '[data-testid="response-body"]:not([hidden])';

/** Whether the body view shows a coloured token, and fold controls. */
const viewState = (page: Page) =>
  page.evaluate((body) => {
    const view = document.querySelector(body);
    return {
      coloured: !!view?.querySelector('.view-lines span[class^="mtk"]:not(.mtk1)'),
      folds: !!view?.querySelector('.codicon-folding-expanded, .codicon-folding-collapsed'),
    };
  }, BODY);

/** The longest task from `steps` until the page has been still for a second. */
async function longestOf(page: Page, steps: () => Promise<void>): Promise<number> {
  const from = await now(page);
  await steps();
  await page.waitForTimeout(1000);
  return longestTask(page, from, await now(page));
}

/** In the shown body: to its end, folding its top-level array, and a search typed key by key; each one's longest task. */
async function browse(page: Page, folds: boolean): Promise<{ end: number; fold: number; find: number }> {
  const lines = page.locator(`${BODY} .view-lines`);
  await lines.click({ position: { x: 40, y: 10 } });
  await page.waitForTimeout(1000);
  const end = await longestOf(page, async () => {
    await page.keyboard.press('Control+End');
    await page.waitForFunction(
      (body) =>
        /^\s*\]\s*$/.test(document.querySelector(`${body} .view-line:last-child`)?.textContent ?? '') ||
        (document.querySelector(`${body} .view-lines`)?.textContent ?? '').trimEnd().endsWith(']'),
      BODY,
      { polling: 'raf', timeout: 30_000 },
    );
  });
  const fold = folds
    ? await longestOf(page, async () => {
        await page.keyboard.press('Control+Home');
        await page.keyboard.press('Control+Shift+BracketLeft');
        await page.locator(`${BODY} .codicon-folding-collapsed`).first().waitFor({ timeout: 30_000 });
      })
    : -1;
  if (folds) await page.keyboard.press('Control+Shift+BracketRight');
  const find = await longestOf(page, async () => {
    await page.keyboard.press('Control+F');
    await page.keyboard.type('item 50"');
    await expect(page.locator(`${BODY} .find-widget .matchesCount`)).toContainText('of', { timeout: 30_000 });
  });
  await page.keyboard.press('Escape');
  return { end, fold, find };
}

/** Sends the tab's request and waits for the view to settle: coloured where it colours; the longest task from the click. */
async function sendAndSettle(page: Page, marker: string) {
  const sent = await sendAndShow(page, marker);
  await page
    .waitForFunction((body) => document.querySelector(`${body} .view-lines span[class^="mtk"]:not(.mtk1)`), BODY, {
      polling: 'raf',
      timeout: 10_000,
    })
    .catch(() => undefined);
  await page.waitForTimeout(1500);
  const longest = await longestTask(page, sent.clicked, await now(page));
  return { ...sent, longest, ...(await viewState(page)) };
}

// Pretty-printed, a 1 MB JSON body is 3 MB in 150k lines, within the editor's own limits; 5 MB and
// 10 MB are past its 300k lines, so it shows them plain, as it does any large file.
for (const mb of [1, 5, 10]) {
  test(`${mb} MB JSON answer indented, coloured and folded as the editor's limits allow`, async ({ page }) => {
    await watchPage(page);
    await fetch(target.url(mb)).then((r) => r.arrayBuffer());
    // the reference: a small answer shown and browsed the same way, in a page of its own
    const small = await page.context().newPage();
    await watchPage(small);
    await openTab(small, target.url(0.01));
    await small.waitForFunction(() => 'monaco' in window, undefined, { timeout: 30_000 });
    await small.waitForTimeout(500);
    const smallShown = await sendAndSettle(small, '"id": 0,');
    const smallBrowse = await browse(small, true);
    await small.close();

    await openTab(page, target.url(mb), { maxResponseSizeMb: 2 * mb });
    const direct = await directFetch(page, target.url(mb));
    await page.waitForFunction(() => 'monaco' in window, undefined, { timeout: 30_000 });
    await page.waitForTimeout(500);
    const shown = await sendAndSettle(page, '"id": 0,');
    const browsed = await browse(page, shown.folds);
    console.log(
      `== ${mb} MB JSON indented (reference: the page fetching and parsing it straight from the target; for what follows the view, a 10 KB answer)`,
    );
    row(`${mb} MB JSON indented, answer to first screen`, shown.shown - shown.answered, direct.ms, 'ms');
    row(`${mb} MB JSON indented, longest task, Send to settled view`, shown.longest, direct.longest, 'ms');
    row(
      `${mb} MB JSON indented, coloured and foldable (1 yes, 0 no)`,
      shown.coloured && shown.folds ? 1 : 0,
      smallShown.coloured && smallShown.folds ? 1 : 0,
      '',
    );
    row(`${mb} MB JSON indented, longest task, to the end`, browsed.end, smallBrowse.end, 'ms');
    if (browsed.fold >= 0) row(`${mb} MB JSON indented, longest task, top-level array folded`, browsed.fold, smallBrowse.fold, 'ms');
    row(`${mb} MB JSON indented, longest task, Ctrl+F search typed`, browsed.find, smallBrowse.find, 'ms');
    expect(shown.shown).toBeGreaterThan(0);
  });
}

test('20 MB JSON answer indented', async ({ page }) => {
  await watchPage(page);
  await fetch(target.url(20)).then((r) => r.arrayBuffer());
  await openTab(page, target.url(20), { maxResponseSizeMb: 40 });
  const direct = await directFetch(page, target.url(20));
  await page.waitForFunction(() => 'monaco' in window, undefined, { timeout: 30_000 });
  await page.waitForTimeout(500);
  // indented: a compact body reads "id":0
  const shown = await sendAndSettle(page, '"id": 0,');
  console.log('== 20 MB JSON indented (reference: the page fetching and parsing it straight from the target)');
  row('20 MB JSON indented, answer to first screen', shown.shown - shown.answered, direct.ms, 'ms');
  row('20 MB JSON indented, longest task, Send to settled view', shown.longest, direct.longest, 'ms');
  row('20 MB JSON indented, coloured (1 yes, 0 plain past the editor limits)', shown.coloured ? 1 : 0, -1, '');
});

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

// 0.1 MB is coloured either way; indented, 5 MB is past the editor's own limits and plain until the switch
for (const mb of [0.1, 5]) {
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
