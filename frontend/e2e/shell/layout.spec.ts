import type { Page } from '@playwright/test';
import { expect, openApp, readStorage, seedStorage, test } from '../fixtures';

const RAIL = 48;

async function sidebarWidth(page: Page): Promise<number> {
  return page.locator('aside').evaluate((el) => el.getBoundingClientRect().width);
}

/** Drags the sidebar's edge by `travel` pixels, in steps, and releases it. */
async function dragEdge(page: Page, travel: number): Promise<void> {
  const x = RAIL + (await sidebarWidth(page));
  await page.mouse.move(x, 400);
  await page.mouse.down();
  await page.mouse.move(x + travel / 2, 400, { steps: 4 });
  await page.mouse.move(x + travel, 400, { steps: 4 });
  await page.mouse.up();
}

test.describe('sidebar width', () => {
  test('clamps while dragging, is stored on release and survives a reload', async ({ page }) => {
    await seedStorage(page, { quillon_layout: { sidebarView: 'globals', splitStacked: 30 } });
    await openApp(page);
    await expect.poll(() => sidebarWidth(page)).toBe(256);

    await dragEdge(page, -200);
    await expect.poll(() => sidebarWidth(page)).toBe(160);
    await expect
      .poll(async () => JSON.parse((await readStorage(page, 'quillon_layout'))!))
      .toEqual({
        sidebarView: 'globals',
        splitStacked: 30,
        sidebarOpen: true,
        sidebarWidth: 160,
      });

    await dragEdge(page, 900);
    await expect.poll(() => sidebarWidth(page)).toBe(600);
    await expect(page.locator('header .tb-title')).toHaveCSS('width', '600px');

    await page.reload();
    await expect(page.getByTestId('startup-screen')).toBeHidden();
    await expect.poll(() => sidebarWidth(page)).toBe(600);
    await expect(page.getByRole('button', { name: 'Global variables', exact: true })).toHaveAttribute('aria-current', 'page');
  });

  test('a stored width out of range is used as stored until the next drag', async ({ page }) => {
    await seedStorage(page, { quillon_layout: { sidebarWidth: 100 } });
    await openApp(page);
    await expect.poll(() => sidebarWidth(page)).toBe(100);
    await dragEdge(page, 10);
    await expect.poll(() => sidebarWidth(page)).toBe(160);
  });

  test('the rail closes and reopens the sidebar, and Ctrl+B does too', async ({ page }) => {
    await openApp(page);
    const collections = page.getByRole('button', { name: 'Collections', exact: true });
    await collections.click();
    await expect.poll(() => sidebarWidth(page)).toBe(0);
    await expect(page.locator('header .tb-title')).toHaveCount(0);
    await expect(collections).toHaveAttribute('aria-current', 'page');

    await page.reload();
    await expect(page.getByTestId('startup-screen')).toBeHidden();
    await expect.poll(() => sidebarWidth(page)).toBe(0);
    await page.keyboard.press('Control+b');
    await expect.poll(() => sidebarWidth(page)).toBe(256);
    await expect.poll(async () => JSON.parse((await readStorage(page, 'quillon_layout'))!).sidebarOpen).toBe(true);
  });
});

test('a layout document that does not parse gives the defaults and is never overwritten', async ({ page }) => {
  await seedStorage(page, { quillon_layout: '{"sidebarWidth": 400,' });
  await openApp(page);
  await expect.poll(() => sidebarWidth(page)).toBe(256);

  await dragEdge(page, 100);
  await expect.poll(() => sidebarWidth(page)).toBe(356);
  await page.getByRole('button', { name: 'Environments', exact: true }).click();
  await page.getByRole('button', { name: 'Environments', exact: true }).click();
  await expect.poll(() => sidebarWidth(page)).toBe(0);
  expect(await readStorage(page, 'quillon_layout')).toBe('{"sidebarWidth": 400,');

  await page.reload();
  await expect(page.getByTestId('startup-screen')).toBeHidden();
  await expect.poll(() => sidebarWidth(page)).toBe(256);
  await expect(page.getByRole('button', { name: 'Collections', exact: true })).toHaveAttribute('aria-current', 'page');
});
