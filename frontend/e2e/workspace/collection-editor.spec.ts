import type { Page } from '@playwright/test';
import { expect, openApp, test } from '../fixtures';
import { createCollection, createRequest, kv, openWithTabs, setGlobals } from '../response/workspace';
import { collectionEditor, openCollectionSettings, typeCell } from './editors';

interface CollectionDto {
  id: string;
  headersJson: string;
  inheritHeaders: boolean;
}

const collectionRow = (page: Page, name: string) => page.getByTestId('collection-row').filter({ hasText: name }).first();

test.beforeEach(async ({ page }) => {
  await openApp(page);
});

test.describe('collection settings', () => {
  test('edit, save, reload; Save twice keeps "Saved" 2 s after the second; Save without edits still sends', async ({ page, backend }) => {
    const id = await createCollection(backend, 'API', { headers: [kv('X-Team', 'core')] });
    // The page's clock, moved on by the test, times "Saved".
    await page.clock.install();
    await page.reload();
    await openCollectionSettings(page, 'API');
    await typeCell(collectionEditor(page).getByRole('table', { name: 'Headers' }), 0, 'Value', 'edge');
    const save = collectionEditor(page).locator('.frame-head').getByRole('button', { name: /Save/ });
    await save.click();
    await expect(save).toHaveText(/Saved/);
    const stored = await backend
      .call<CollectionDto>('GET', `/collections/${id}`)
      .catch(async () => (await backend.call<CollectionDto[]>('GET', '/collections')).find((c) => c.id === id)!);
    expect(JSON.parse(stored.headersJson)[0].value).toBe('edge');

    const patches: string[] = [];
    page.on('request', (r) => r.method() === 'PATCH' && patches.push(r.url()));
    await page.clock.runFor(1000);
    await save.click();
    await expect.poll(() => patches.length).toBe(1);
    await page.clock.runFor(1500);
    await expect(save).toHaveText(/Saved/);
    await page.clock.runFor(600);
    await expect(save).toHaveText(/^\s*Save\s*$/);

    await page.reload();
    await openCollectionSettings(page, 'API');
    await expect(collectionEditor(page).getByRole('table', { name: 'Headers' }).getByRole('row').nth(1)).toContainText('edge');
  });

  test('a sub-collection has the Inherit tab; a top-level collection falls back to Headers', async ({ page, backend }) => {
    const parent = await createCollection(backend, 'Parent');
    const child = await createCollection(backend, 'Child', { parentId: parent });
    await page.reload();
    await collectionRow(page, 'Parent').click();
    await openCollectionSettings(page, 'Child');
    await collectionEditor(page).getByRole('tab', { name: 'Inherit' }).click();
    await collectionEditor(page).getByLabel("Apply this sub-collection's headers").uncheck();
    await page.keyboard.press('Control+s');
    await expect(collectionEditor(page).locator('.frame-head').getByRole('button', { name: /Saved/ })).toBeVisible();
    const stored = (await backend.call<CollectionDto[]>('GET', '/collections')).find((c) => c.id === child)!;
    expect(stored.inheritHeaders).toBe(false);

    await openCollectionSettings(page, 'Parent');
    await expect(collectionEditor(page).getByRole('tab')).toHaveText(['Headers', 'Params', 'Auth', 'Variables']);
    await expect(collectionEditor(page).getByRole('tab', { name: 'Headers' })).toHaveAttribute('aria-selected', 'true');
  });

  test('suggestions offer the collection value over a global one and hide a disabled global', async ({ page, backend }) => {
    await setGlobals(backend, [kv('host', 'global.example'), kv('hidden', 'x', false)]);
    await createCollection(backend, 'API', { headers: [kv('X-Host', '')], variables: [kv('host', 'col.example')] });
    await page.reload();
    await openCollectionSettings(page, 'API');
    const input = await typeCell(collectionEditor(page).locator('.ce-body').getByRole('table', { name: 'Headers' }), 0, 'Value', '');
    await input.pressSequentially('{{');
    const list = collectionEditor(page).locator('.ce-body').getByRole('listbox');
    await expect(list.getByRole('option', { name: /\{\{host\}\}/ })).toContainText('col.example');
    await expect(list.getByRole('option', { name: /hidden/ })).toHaveCount(0);
  });

  test('Ctrl+S saves the collection while its editor is shown, and the request again after Close', async ({ page, backend }) => {
    const id = await createCollection(backend, 'API');
    const requestId = await createRequest(backend, id, 'echo', 'http://127.0.0.1:9/a');
    await openWithTabs(page, [{ name: 'echo', url: 'http://127.0.0.1:9/b', requestId, collectionId: id, dirty: true }]);
    const calls: string[] = [];
    page.on('request', (r) => ['PATCH', 'PUT'].includes(r.method()) && calls.push(`${r.method()} ${new URL(r.url()).pathname}`));
    await openCollectionSettings(page, 'API');
    await page.keyboard.press('Control+s');
    await expect.poll(() => calls).toEqual([`PATCH /api/collections/${id}`]);
    await collectionEditor(page).getByRole('button', { name: 'Close' }).click();
    await expect(collectionEditor(page)).toHaveCount(0);
    await page.keyboard.press('Control+s');
    await expect.poll(() => calls).toEqual([`PATCH /api/collections/${id}`, `PUT /api/requests/${requestId}`]);
  });

  test('saving globals from the collection editor keeps the global-variables draft', async ({ page, backend }) => {
    await setGlobals(backend, [kv('g', 'stored')]);
    await createCollection(backend, 'API');
    await page.reload();
    const rail = page.getByRole('navigation', { name: 'Activity bar' });
    await rail.getByRole('button', { name: 'Global variables', exact: true }).click();
    await typeCell(page.locator('app-global-variables-editor').getByRole('table', { name: 'Variables' }), 0, 'Value', 'draft');
    await rail.getByRole('button', { name: 'Collections', exact: true }).click();
    await openCollectionSettings(page, 'API');
    const block = collectionEditor(page).locator('.ce-globals');
    await typeCell(block.getByRole('table', { name: 'Variables' }), 0, 'Value', 'from-collection');
    await block.getByRole('button', { name: /Save/ }).click();
    await expect(block.getByRole('button', { name: /Saved/ })).toBeVisible();
    await rail.getByRole('button', { name: 'Global variables', exact: true }).click();
    await expect(page.locator('app-global-variables-editor').getByRole('table').getByRole('row').nth(1)).toContainText('draft');
  });
});
