import type { Page } from '@playwright/test';
import { expect, readStorage, test } from '../fixtures';
import { LocalPeer, usePeers } from '../response/peers';
import { ResponsePane, openWithTabs, typeUrl } from '../response/workspace';

const local = new LocalPeer();
usePeers(local);

const tabNamed = (page: Page, name: string) =>
  page.locator('app-tab-item').filter({ has: page.locator('.req-tab-name', { hasText: new RegExp(`^\\s*${name}\\s*$`) }) });
const names = async (page: Page) => (await page.locator('app-tab-item .req-tab-name').allTextContents()).map((n) => n.trim());
const storedDoc = async (page: Page) => JSON.parse((await readStorage(page, 'quillon_tabs')) ?? '{"tabs":[]}');

/** Opens the app on `count` tabs named T1, T2, … asking for a 300 KB answer each. */
async function openTabs(page: Page, count: number): Promise<void> {
  const url = `${local.base}/big?bytes=300000`;
  await openWithTabs(
    page,
    Array.from({ length: count }, (_, i) => ({ name: `T${i + 1}`, url })),
  );
}

/** Sends every tab's request in strip order, each while it is shown. */
async function sendAll(page: Page, count: number): Promise<void> {
  const pane = new ResponsePane(page);
  for (let i = 1; i <= count; i++) {
    await tabNamed(page, `T${i}`).click();
    await expect(tabNamed(page, `T${i}`)).toHaveClass(/active/);
    expect((await pane.send()).ok()).toBe(true);
    await expect(pane.status).toContainText('200');
  }
}

test.describe('tabs are never lost to the size of local storage', () => {
  test('thirty tabs of 300 KB answers come back after a reload, with an edit to the last', async ({ page }) => {
    test.setTimeout(600_000);
    await openTabs(page, 30);
    await sendAll(page, 30);
    const edited = `${local.base}/big?bytes=300000&edited=1`;
    await typeUrl(page, edited);
    await page.keyboard.press('Tab');
    await expect.poll(async () => (await storedDoc(page)).tabs.at(-1)?.url, { timeout: 60_000 }).toBe(edited);

    await page.reload();
    await expect(page.getByTestId('startup-screen')).toBeHidden();
    expect(await names(page)).toEqual(Array.from({ length: 30 }, (_, i) => `T${i + 1}`));
    await expect(tabNamed(page, 'T30')).toHaveClass(/active/);
    await expect(page.locator('app-url-bar')).toContainText('edited=1');
    // each answer is stored at little more than half its length, so all of them fit
    const stored = (await storedDoc(page)).tabs as { response: { body: string } | null }[];
    expect(stored.filter((t) => t.response !== null)).toHaveLength(30);
    expect(Math.max(...stored.map((t) => t.response!.body.length))).toBeLessThan(107_000);
    await expect(page.getByTestId('answers-not-kept')).toHaveCount(0);
  });

  test('with little room left, the answers give way, the page says so once, and every tab stays', async ({ page }) => {
    test.setTimeout(300_000);
    await openTabs(page, 4);
    // Chromium keeps 5,242,880 characters of keys and values: this leaves room for about two stored answers.
    await page.evaluate(() => localStorage.setItem('other', 'f'.repeat(5_242_880 - 300_000)));
    await sendAll(page, 4);
    await typeUrl(page, `${local.base}/big?bytes=300000&last=1`);
    await page.keyboard.press('Tab');
    await expect(page.getByTestId('answers-not-kept')).toHaveText('Some answers were too large to keep across a restart');
    await expect.poll(async () => (await storedDoc(page)).tabs.at(-1)?.url, { timeout: 60_000 }).toContain('last=1');

    await page.reload();
    await expect(page.getByTestId('startup-screen')).toBeHidden();
    expect(await names(page)).toEqual(['T1', 'T2', 'T3', 'T4']);
    await expect(page.locator('app-url-bar')).toContainText('last=1');
    // the least recently shown gave way first: the first tab's answer is gone, the last one's kept
    const stored = (await storedDoc(page)).tabs as { response: unknown; responseNotKept?: boolean }[];
    expect(stored[0]).toMatchObject({ response: null, responseNotKept: true });
    expect(stored[3].response).not.toBeNull();
    await tabNamed(page, 'T1').click();
    await expect(page.getByTestId('response-not-kept')).toBeVisible();
  });
});
