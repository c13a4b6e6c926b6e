import { expect, openApp, seedStorage, storedTab, test } from '../fixtures';

test('a hovered pinned tab shows the hover background, not its pinned tint', async ({ page }) => {
  await seedStorage(page, {
    quillon_tabs: { tabs: [storedTab('p', 'Pinned', { pinned: true }), storedTab('a', 'Active'), storedTab('u', 'Plain')], activeId: 'a' },
  });
  await openApp(page);
  const background = (name: string) =>
    page.locator('app-tab-item', { hasText: name }).evaluate((el) => getComputedStyle(el).backgroundColor);
  const pinnedAtRest = await background('Pinned');
  await page.locator('app-tab-item', { hasText: 'Plain' }).hover();
  const hovered = await background('Plain');
  await page.locator('app-tab-item', { hasText: 'Pinned' }).hover();
  expect(hovered).not.toBe(pinnedAtRest);
  await expect.poll(() => background('Pinned')).toBe(hovered);
});
