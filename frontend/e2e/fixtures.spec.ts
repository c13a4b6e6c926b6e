import { PAGE_API, expect, openApp, test } from './fixtures';

// Each worker's service has its own port; a test's own routes of the page's calls still reach it.
test('a test that routes the page’s calls fetches, continues and falls back to its own service', async ({ page, backend }) => {
  await backend.call('POST', '/collections', { name: 'Mine' });
  const seen: string[] = [];
  await page.route(`${PAGE_API}/collections`, async (route) => {
    seen.push('fetch');
    await route.fulfill({ response: await route.fetch() });
  });
  await page.route(`${PAGE_API}/requests`, (route) => {
    seen.push('continue');
    return route.continue();
  });
  await page.route(`${PAGE_API}/environments`, (route) => {
    seen.push('fallback');
    return route.fallback();
  });
  await openApp(page);
  await expect(page.locator('app-collections').getByText('Mine')).toBeVisible();
  expect(seen).toEqual(expect.arrayContaining(['fetch', 'continue', 'fallback']));
});
