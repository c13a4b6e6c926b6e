import { readFileSync } from 'node:fs';
import type { Page } from '@playwright/test';
import { expect, readStorage, test } from '../fixtures';
import { LocalPeer, usePeers } from './peers';
import { ResponsePane, openWithTabs, recordProxyCalls, withoutSavePicker } from './workspace';

const local = new LocalPeer();
usePeers(local);
test.beforeEach(({ page }) => withoutSavePicker(page));

/** Sends the only tab's request, waits until its answer is stored, and reloads the page. */
async function sendAndRestart(page: Page, method: string): Promise<void> {
  local.bigRequests.length = 0;
  await openWithTabs(page, [{ method, url: `${local.base}/big?bytes=260000` }]);
  await new ResponsePane(page).send();
  await expect
    .poll(async () => JSON.parse((await readStorage(page, 'quillon_tabs'))!).tabs[0].response?.body?.length ?? 0)
    .toBeGreaterThan(0);
  await page.reload();
  await expect(page.getByTestId('startup-screen')).toBeHidden();
}

test.describe('a restored answer that was cut to what a tab keeps', () => {
  test('a POST is never sent again by Download, and the page says why nothing was saved', async ({ page }) => {
    await sendAndRestart(page, 'POST');
    const proxyCalls = recordProxyCalls(page);
    await page.getByRole('button', { name: 'Download response' }).click();
    await expect(page.getByTestId('download-notice')).toHaveText(
      'This answer was kept only in part across the restart, so nothing was saved. Send the request again to get it whole, then download.',
    );
    expect(proxyCalls).toEqual([]);
    expect(local.bigRequests).toEqual(['POST']);
    const pane = new ResponsePane(page);
    await expect(pane.size).toHaveAttribute('title', 'Body cut: a tab keeps at most 200,000 characters across a restart');
    await expect(page.getByTestId('response-truncated')).toBeVisible();
  });

  test('a GET is fetched again whole, under the name Download gave it before the restart', async ({ page }) => {
    await sendAndRestart(page, 'GET');
    const download = page.waitForEvent('download');
    await page.getByRole('button', { name: 'Download response' }).click();
    const file = await download;
    expect(file.suggestedFilename()).toBe('response.json');
    expect(readFileSync((await file.path())!, 'utf8').length).toBeGreaterThanOrEqual(260_000);
    expect(local.bigRequests).toEqual(['GET', 'GET']);
  });
});
