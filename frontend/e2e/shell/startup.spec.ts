import { expect, collectionLoads, openApp, test } from '../fixtures';

test.describe('start-up screen', () => {
  test.use({ startBackend: false });

  test('stays while the service is down and goes when it comes up', async ({ page, backend }) => {
    const loads = collectionLoads(page);
    await page.goto('/');
    await expect(page).toHaveTitle('quillon');
    const screen = page.getByTestId('startup-screen');
    await expect(screen).toBeVisible();
    await expect(screen.getByText('quillon')).toBeVisible();

    // Two retry periods of the collections load pass without an answer.
    await expect.poll(() => loads.count, { timeout: 10_000 }).toBeGreaterThanOrEqual(3);
    await expect(screen).toBeVisible();

    await backend.start();
    await expect(screen).toBeHidden({ timeout: 5_000 });
    await expect(page.getByRole('navigation', { name: 'Activity bar' })).toBeVisible();
    await expect(page.locator('app-tab-item')).toHaveCount(1);
  });
});

test('a plain browser shows the frame without window buttons', async ({ page }) => {
  await openApp(page);
  await expect(page.locator('header img[alt="quillon"]')).toBeVisible();
  await expect(page.locator('header .tb-title')).toHaveText('quillon');
  await expect(page.getByRole('button', { name: 'New request' })).toBeVisible();
  await expect(page.getByRole('button', { name: 'Minimize' })).toHaveCount(0);
  await expect(page.getByRole('button', { name: 'Close', exact: true })).toHaveCount(0);
});
