import { expect, settle, test } from '../fixtures';
import { RequestPane, openTabs, violations, watchPolicy } from './editor';

const storedResponse = {
  statusCode: 200,
  statusText: 'OK',
  headers: { 'Content-Type': 'application/json' },
  body: JSON.stringify({
    items: [
      { id: 1, tags: ['a', 'b'] },
      { id: 2, tags: [] },
    ],
    total: 2,
  }),
  durationMs: 12,
  sizeBytes: 64,
  timestamp: '2026-01-01T00:00:00.000Z',
};

test.describe('the code editor under the host’s policy', () => {
  for (const theme of ['dark', 'light'] as const) {
    test(`shows JSON diagnostics and folding icons with no violation (${theme})`, async ({ page }, testInfo) => {
      await watchPolicy(page);
      // The editor abandons superseded work with rejections that must not surface as errors.
      const cancellations: string[] = [];
      page.on('console', (m) => m.type() === 'error' && m.text().includes('Canceled') && cancellations.push(m.text()));
      page.on('pageerror', (e) => e.message.includes('Canceled') && cancellations.push(e.message));
      await openTabs(
        page,
        [
          {
            name: 'Body',
            method: 'POST',
            url: 'https://example.com/items',
            bodyType: 'raw-json',
            body: '',
            activeTab: 'body',
            response: storedResponse,
          },
        ],
        { quillon_settings: { theme } },
      );
      const editor = new RequestPane(page);
      const body = page.locator('app-body-editor');
      await body.locator('.monaco-editor').click();
      await page.keyboard.type('{"a": 1 "b": 2, "c": [tr');

      // The JSON worker runs and its diagnostics are drawn.
      await expect(body.locator('.squiggly-error').first()).toBeVisible();
      // The sheet's image URLs become blob: URLs asynchronously, so the first squiggle may precede them.
      await expect
        .poll(() =>
          body
            .locator('.squiggly-error')
            .first()
            .evaluate((el) => getComputedStyle(el).backgroundImage),
        )
        .toContain('blob:');

      // The response body folds, and its icons come from the editor's own font.
      const response = page.getByTestId('response-body');
      const fold = response.locator('.codicon-folding-expanded').first();
      await expect(fold).toBeAttached();
      await response.hover();
      const glyph = await fold.evaluate((el) => {
        const style = getComputedStyle(el, '::before');
        return { font: style.fontFamily, content: style.content, width: el.getBoundingClientRect().width };
      });
      expect(glyph.font).toContain('codicon');
      expect(glyph.content).not.toBe('none');
      expect(glyph.width).toBeGreaterThan(0);
      expect(await page.evaluate(() => document.fonts.check('16px codicon'))).toBe(true);

      await expect(editor.section('Body')).toContainText('JSON');
      await settle(page);
      await page.screenshot({ path: testInfo.outputPath(`request-editor-${theme}.png`) });
      expect(await violations(page)).toEqual([]);
      expect(cancellations).toEqual([]);
      // Other rejections nobody handles are still reported.
      const reported = page.waitForEvent('console', (m) => m.type() === 'error' && m.text().includes('probe rejection'));
      await page.evaluate(() => {
        const zone = (window as unknown as { Zone: { root: { run(fn: () => void): void } } }).Zone;
        zone.root.run(() => void Promise.reject(new Error('probe rejection')));
      });
      await reported;
    });
  }
});

test('the built page loads the code editor in slices, with the workers its manifest names', async ({ page }) => {
  const loaded: string[] = [];
  page.on('response', (r) => r.ok() && loaded.push(new URL(r.url()).pathname));
  const warnings: string[] = [];
  page.on('console', (m) => m.type() === 'warning' && warnings.push(m.text()));
  await openTabs(page, [
    { name: 'Body', method: 'POST', url: 'https://example.com/items', bodyType: 'raw-json', body: '', activeTab: 'body' },
  ]);
  const body = page.locator('app-body-editor');
  await expect(body.locator('.monaco-editor')).toBeVisible({ timeout: 10_000 });

  const answer = await page.request.get('/assets/monaco/slices/manifest.json');
  expect(answer.headers()['content-type'], 'the build wrote the code editor’s manifest').toContain('json');
  const manifest = await answer.json();
  expect(loaded).toContain(`/assets/monaco/slices/${manifest.chunk.file}`);
  // Evaluated whole, the module loader would have fetched the chunk from the editor's own folder.
  expect(loaded.filter((path) => /\/assets\/monaco\/vs\/editor\.api-/.test(path))).toEqual([]);
  expect(warnings.filter((w) => w.includes('code editor'))).toEqual([]);

  await body.locator('.monaco-editor').click();
  await page.keyboard.type('{"a" 1}');
  // The JSON worker's diagnostics.
  await expect(body.locator('.squiggly-error').first()).toBeVisible({ timeout: 10_000 });
  expect(loaded).toContain(`/assets/monaco/vs/assets/${manifest.workers.json}`);
});
