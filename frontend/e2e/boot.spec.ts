import { expect, test } from '@playwright/test';

test('the served page boots the application', async ({ page }) => {
  await page.goto('/');
  await expect(page).toHaveTitle('quillon');
  await expect(page.locator('app-root')).toContainText('quillon');
});
