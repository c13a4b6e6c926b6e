import type { Page } from '@playwright/test';
import { expect, test } from '../fixtures';
import { type Target, bodyShows, longestTask, now, openTab, row, sendAndShow, sentAt, startTarget, watchPage } from './page-bench';

// The response views with a large answer, each beside the same steps with a 1 KB answer in the same
// run. Nothing here asserts a speed.

const SMALL_MB = 0.001;
const MARKER = 'item 0"';

let target: Target;
test.beforeAll(async () => (target = await startTarget()));
test.afterAll(async () => new Promise<void>((resolve) => target.server.close(() => resolve())));
test.setTimeout(300_000);

async function openWith(page: Page, url: string, mb: number): Promise<void> {
  await fetch(url).then((r) => r.arrayBuffer()); // the target makes the body once, before any clock
  await openTab(page, url, { maxResponseSizeMb: Math.max(2, 2 * mb), maxDiffSizeMb: Math.max(2, 2 * mb) });
  await page.waitForTimeout(1500); // the app idles after start
}

const view = (page: Page, name: string) => page.getByRole('tablist', { name: 'Response views' }).getByRole('tab', { name });

/** Runs `steps` and returns the longest main-thread task from the start until 500 ms after them. */
async function longestDuring(page: Page, steps: () => Promise<void>): Promise<number> {
  const from = await now(page);
  await steps();
  await page.waitForTimeout(500);
  return longestTask(page, from, await now(page));
}

/** With an answer of `mb` shown: Send again until the request leaves, and Headers → Body. */
async function shownAnswer(
  page: Page,
  mb: number,
): Promise<{ resend: number; resendLongest: number; toBody: number; switchLongest: number }> {
  await openWith(page, target.url(mb), mb);
  await sendAndShow(page, MARKER);
  await page.waitForTimeout(1000);
  const clicked = await now(page);
  let sent = 0;
  const resendLongest = await longestDuring(page, async () => {
    await page.getByTitle('Send (Ctrl+Enter)').click();
    await page.waitForFunction((after) => (window as unknown as { __sentAt: number }).__sentAt > after, clicked, { polling: 'raf' });
    sent = await sentAt(page);
  });
  await bodyShows(page, MARKER);
  await page.waitForTimeout(1000);
  let toBody = 0;
  const switchLongest = await longestDuring(page, async () => {
    await view(page, 'Headers').click();
    await expect(page.locator('.rp-headers')).toBeVisible();
    const back = await now(page);
    await view(page, 'Body').click();
    toBody = (await bodyShows(page, MARKER)) - back;
  });
  return { resend: sent - clicked, resendLongest, toBody, switchLongest };
}

test('with a 20 MB JSON answer shown', async ({ page }) => {
  await watchPage(page);
  const small = await shownAnswer(page, SMALL_MB);
  const large = await shownAnswer(page, 20);
  console.log('== with a 20 MB JSON answer shown (reference: the same with a 1 KB answer)');
  row('20 MB JSON shown, Send again to request sent', large.resend, small.resend, 'ms');
  row('20 MB JSON shown, longest task, Send again', large.resendLongest, small.resendLongest, 'ms');
  row('20 MB JSON shown, Headers to Body shown', large.toBody, small.toBody, 'ms');
  row('20 MB JSON shown, longest task, Headers and back', large.switchLongest, small.switchLongest, 'ms');
});

/** Two answers of `mb`, then the Diff view until its first lines show. */
async function diffOf(page: Page, mb: number): Promise<number> {
  await openWith(page, target.url(mb), mb);
  await sendAndShow(page, MARKER);
  await sendAndShow(page, MARKER);
  await page.waitForTimeout(1000);
  return longestDuring(page, async () => {
    await view(page, 'Diff').click();
    await expect(page.getByTestId('diff-latest')).toContainText('"name": "item 0"', { timeout: 110_000 });
  });
}

test('Diff view of two 1 MB JSON answers', async ({ page }) => {
  await watchPage(page);
  const small = await diffOf(page, SMALL_MB);
  const large = await diffOf(page, 1);
  console.log('== Diff view (reference: two 1 KB answers)');
  row('Diff of two 1 MB JSON answers, longest task', large, small, 'ms');
});

/** An answer of `mb`, then the Preview view until it shows `shown`. */
async function previewOf(page: Page, url: string, mb: number, show: (page: Page) => Promise<void>): Promise<number> {
  await openWith(page, url, mb);
  await page.getByTitle('Send (Ctrl+Enter)').click();
  await expect(page.getByTestId('response-status')).toContainText('200', { timeout: 110_000 });
  await page.waitForTimeout(1000);
  return longestDuring(page, async () => {
    await view(page, 'Preview').click();
    await show(page);
  });
}

const firstRow = async (page: Page) => {
  await expect(page.locator('.rp-preview-table td').nth(1)).toHaveText('item 0', { timeout: 110_000 });
};

test('Preview table of a JSON array', async ({ page }) => {
  await watchPage(page);
  const small = await previewOf(page, target.url(SMALL_MB), SMALL_MB, firstRow);
  for (const mb of [1, 5]) {
    const large = await previewOf(page, target.url(mb), mb, firstRow);
    console.log(`== Preview table of ${mb} MB (reference: of 1 KB)`);
    row(`Preview table of a ${mb} MB JSON array, longest task`, large, small, 'ms');
  }
});

test('HTML preview of 6 MB after Render anyway', async ({ page }) => {
  await watchPage(page);
  // Until the whole page is in: its first rows can show long before the layout of all of them.
  const frameShows = async (p: Page) => {
    const frame = p.frameLocator('.rp-preview-frame');
    await expect(frame.locator('td').nth(1)).toHaveText('item 0', { timeout: 110_000 });
    await expect.poll(() => frame.locator('html').evaluate((e) => e.ownerDocument.readyState), { timeout: 110_000 }).toBe('complete');
  };
  const small = await previewOf(page, target.url(SMALL_MB, 'html'), SMALL_MB, frameShows);
  const large = await previewOf(page, target.url(6, 'html'), 6, async (p) => {
    await p.getByRole('button', { name: 'Render anyway' }).click();
    await frameShows(p);
  });
  console.log('== HTML preview (reference: of 1 KB)');
  row('6 MB HTML preview after Render anyway, longest task', large, small, 'ms');
});
