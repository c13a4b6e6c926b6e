import type { Locator, Page } from '@playwright/test';
import { expect, openApp, test } from './fixtures';
import { createCollection, createRequest, kv, openWithTabs, setGlobals } from './response/workspace';

interface CollectionDto {
  id: string;
  headersJson: string;
  inheritHeaders: boolean;
}

const editor = (page: Page) => page.locator('app-collection-editor');
const collectionRow = (page: Page, name: string) => page.getByTestId('collection-row').filter({ hasText: name }).first();

/** Opens a collection's settings from the sidebar; the tests wait for the collections panel to be there. */
async function openSettings(page: Page, name: string): Promise<void> {
  const row = collectionRow(page, name);
  await row.hover();
  await row.getByRole('button', { name: 'Collection settings' }).click();
  await expect(editor(page).getByTestId('collection-editor-name')).toHaveText(name);
}

async function typeCell(table: Locator, row: number, column: 'Key' | 'Value', text: string): Promise<Locator> {
  const cell = table
    .getByRole('row')
    .nth(row + 1)
    .getByRole('cell')
    .nth(column === 'Key' ? 1 : 2);
  await cell.locator('.vi-display').click();
  const input = cell.locator('input.vi-input');
  await input.fill(text);
  return input;
}

test.beforeEach(async ({ page }) => {
  await openApp(page);
  test.skip((await page.locator('app-collections').count()) === 0, 'the collections sidebar is not in this build');
});

test.describe('collection settings', () => {
  test('edit, save, reload; Save twice keeps "Saved" 2 s after the second; Save without edits still sends', async ({ page, backend }) => {
    const id = await createCollection(backend, 'API', { headers: [kv('X-Team', 'core')] });
    await page.reload();
    await openSettings(page, 'API');
    await typeCell(editor(page).getByRole('table', { name: 'Headers' }), 0, 'Value', 'edge');
    const save = editor(page).locator('.ce-head').getByRole('button', { name: /Save/ });
    await save.click();
    await expect(save).toHaveText(/Saved/);
    const stored = await backend
      .call<CollectionDto>('GET', `/collections/${id}`)
      .catch(async () => (await backend.call<CollectionDto[]>('GET', '/collections')).find((c) => c.id === id)!);
    expect(JSON.parse(stored.headersJson)[0].value).toBe('edge');

    const patches: string[] = [];
    page.on('request', (r) => r.method() === 'PATCH' && patches.push(r.url()));
    await page.waitForTimeout(1000);
    await save.click();
    await expect.poll(() => patches.length).toBe(1);
    await page.waitForTimeout(1500);
    await expect(save).toHaveText(/Saved/);
    await expect(save).toHaveText(/^\s*Save\s*$/, { timeout: 1500 });

    await page.reload();
    await openSettings(page, 'API');
    await expect(editor(page).getByRole('table', { name: 'Headers' }).getByRole('row').nth(1)).toContainText('edge');
  });

  test('a sub-collection has the Inherit tab; a top-level collection falls back to Headers', async ({ page, backend }) => {
    const parent = await createCollection(backend, 'Parent');
    const child = await createCollection(backend, 'Child', { parentId: parent });
    await page.reload();
    await collectionRow(page, 'Parent').click();
    await openSettings(page, 'Child');
    await editor(page).getByRole('tab', { name: 'Inherit' }).click();
    await editor(page).getByLabel('Inherit Headers from parent').uncheck();
    await page.keyboard.press('Control+s');
    await expect(editor(page).locator('.ce-head').getByRole('button', { name: /Saved/ })).toBeVisible();
    const stored = (await backend.call<CollectionDto[]>('GET', '/collections')).find((c) => c.id === child)!;
    expect(stored.inheritHeaders).toBe(false);

    await openSettings(page, 'Parent');
    await expect(editor(page).getByRole('tab')).toHaveText(['Headers', 'Params', 'Auth', 'Variables']);
    await expect(editor(page).getByRole('tab', { name: 'Headers' })).toHaveAttribute('aria-selected', 'true');
  });

  test('suggestions offer the collection value over a global one and hide a disabled global', async ({ page, backend }) => {
    await setGlobals(backend, [kv('host', 'global.example'), kv('hidden', 'x', false)]);
    await createCollection(backend, 'API', { headers: [kv('X-Host', '')], variables: [kv('host', 'col.example')] });
    await page.reload();
    await openSettings(page, 'API');
    const input = await typeCell(editor(page).locator('.ce-body').getByRole('table', { name: 'Headers' }), 0, 'Value', '');
    await input.pressSequentially('{{');
    const list = editor(page).locator('.ce-body').getByRole('listbox');
    await expect(list.getByRole('option', { name: /\{\{host\}\}/ })).toContainText('col.example');
    await expect(list.getByRole('option', { name: /hidden/ })).toHaveCount(0);
  });

  test('Ctrl+S saves the collection while its editor is shown, and the request again after Close', async ({ page, backend }) => {
    const id = await createCollection(backend, 'API');
    const requestId = await createRequest(backend, id, 'echo', 'http://127.0.0.1:9/a');
    await openWithTabs(page, [{ name: 'echo', url: 'http://127.0.0.1:9/b', requestId, collectionId: id, dirty: true }]);
    const calls: string[] = [];
    page.on('request', (r) => ['PATCH', 'PUT'].includes(r.method()) && calls.push(`${r.method()} ${new URL(r.url()).pathname}`));
    await openSettings(page, 'API');
    await page.keyboard.press('Control+s');
    await expect.poll(() => calls).toEqual([`PATCH /api/collections/${id}`]);
    await editor(page).getByRole('button', { name: 'Close' }).click();
    await expect(editor(page)).toHaveCount(0);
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
    await openSettings(page, 'API');
    const block = editor(page).locator('.ce-globals');
    await typeCell(block.getByRole('table', { name: 'Variables' }), 0, 'Value', 'from-collection');
    await block.getByRole('button', { name: /Save/ }).click();
    await expect(block.getByRole('button', { name: /Saved/ })).toBeVisible();
    await rail.getByRole('button', { name: 'Global variables', exact: true }).click();
    await expect(page.locator('app-global-variables-editor').getByRole('table').getByRole('row').nth(1)).toContainText('draft');
  });
});
