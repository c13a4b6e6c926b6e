import { type Backend, expect, test } from '../fixtures';
import { createCollection, createRequest, kv } from '../response/workspace';
import { RequestPane, openTabs } from './editor';

interface StoredRequest {
  id: string;
  name: string;
  url: string;
  method: string;
  collectionId: string | null;
  headersJson: string;
  inheritHeaders: boolean;
  skippedCollectionIdsJson: string;
}

async function requestsIn(backend: Backend, collectionId: string): Promise<StoredRequest[]> {
  const all = await backend.call<{ id: string; requests: StoredRequest[] }[]>('GET', '/collections');
  return all.find((c) => c.id === collectionId)?.requests ?? [];
}

test.describe('saving', () => {
  test('a new request goes through the dialog into a nested collection and inherits from its chain', async ({ page, backend }) => {
    const root = await createCollection(backend, 'Root', { headers: [kv('X-Root', 'r')] });
    const child = await createCollection(backend, 'Child', { parentId: root, auth: { type: 'bearer', token: 't' } });
    await openTabs(page, [{ name: 'New Request' }]);
    const editor = new RequestPane(page);
    await editor.typeUrl('https://example.com/a?x=1');
    await page.keyboard.press('Control+s');

    const dialog = page.getByRole('dialog', { name: 'Save Request' });
    await expect(dialog).toBeVisible();
    const name = dialog.getByPlaceholder('Request name');
    await expect(name).toHaveValue('https://example.com/a?x=1');
    await name.fill('  Created  ');
    await dialog.getByRole('button', { name: 'Collection (optional)' }).click();
    await expect(dialog.getByRole('option')).toHaveText(['No Collection', 'Root', 'Child']);
    await dialog.getByRole('option', { name: 'Child' }).click();
    await dialog.getByRole('button', { name: 'Save Request' }).click();
    await expect(dialog).toBeHidden();

    await expect(editor.tab('Created')).toBeVisible();
    await expect
      .poll(async () => (await requestsIn(backend, child)).map((r) => [r.name, r.url]))
      .toEqual([['Created', 'https://example.com/a?x=1']]);

    // The chain shows in the bars: chips for two collections, inherited rows, the auth badge.
    await editor.section('Headers').click();
    const bar = editor.request.locator('app-inherit-bar');
    await expect(bar.locator('.ib-chip')).toHaveText(['Root', 'Child']);
    await expect(bar.locator('.ib-row')).toContainText(['X-Root']);
    await expect(editor.section('Auth')).toContainText('Bearer · inherited');
    await expect(editor.unsavedDot).toHaveCount(0);

    // Dirty on, and off again when the change is undone.
    await editor.urlBar.getByRole('button', { name: 'Method: GET' }).click();
    await editor.urlBar.getByRole('option', { name: 'POST' }).click();
    await expect(editor.unsavedDot).toBeVisible();
    await expect(editor.tab('Created').getByLabel('Unsaved changes')).toBeVisible();
    await editor.urlBar.getByRole('button', { name: 'Method: POST' }).click();
    await editor.urlBar.getByRole('option', { name: 'GET' }).click();
    await expect(editor.unsavedDot).toHaveCount(0);
    await expect(editor.tab('Created').getByLabel('Unsaved changes')).toHaveCount(0);

    // Skipping the root drops its rows; saving in place stores the choice.
    await bar.locator('.ib-chip', { hasText: 'Root' }).locator('input').uncheck();
    await expect(bar.locator('.ib-chip', { hasText: 'Root' })).toHaveAttribute('title', 'Include Root');
    await expect(bar).toContainText('Nothing to inherit');
    await expect(editor.unsavedDot).toBeVisible();
    const put = page.waitForResponse((r) => r.request().method() === 'PUT' && r.url().includes('/api/requests/'));
    await editor.saveButton.click();
    expect((await put).ok()).toBe(true);
    await expect(editor.unsavedDot).toHaveCount(0);
    await expect.poll(async () => (await requestsIn(backend, child))[0]?.skippedCollectionIdsJson).toBe(JSON.stringify([root]));

    // Closing and reopening the app finds it as it was left.
    await page.reload();
    await expect(editor.tab('Created')).toBeVisible();
    await expect(editor.urlDisplay).toHaveText('https://example.com/a?x=1');
    await editor.section('Headers').click();
    await expect(bar.locator('.ib-chip', { hasText: 'Root' })).toHaveClass(/ib-skipped/);
    await expect(editor.unsavedDot).toHaveCount(0);
  });

  test('a request without a collection is saved loose', async ({ page, backend }) => {
    await openTabs(page, [{ name: 'New Request' }]);
    const editor = new RequestPane(page);
    await editor.typeUrl('https://example.com/loose');
    await editor.saveButton.click();
    const dialog = page.getByRole('dialog', { name: 'Save Request' });
    await dialog.getByPlaceholder('Request name').fill('Loose one');
    await dialog.getByRole('button', { name: 'Save Request' }).click();
    await expect(dialog).toBeHidden();
    await expect
      .poll(async () => (await backend.call<StoredRequest[]>('GET', '/requests')).map((r) => [r.name, r.collectionId ?? null]))
      .toEqual([['Loose one', null]]);
    const [stored] = await editor.storedTabs();
    expect(stored).toMatchObject({ name: 'Loose one', dirty: false });
    expect(stored['requestId']).toBeTruthy();
  });

  test('the inherit switch of a one-collection chain is saved in place with the full record', async ({ page, backend }) => {
    const solo = await createCollection(backend, 'Solo', { headers: [kv('X-Solo', 's')] });
    const requestId = await createRequest(backend, solo, 'Saved', 'https://example.com/saved');
    await openTabs(page, [
      {
        name: 'Saved',
        url: 'https://example.com/saved',
        requestId,
        collectionId: solo,
        headers: [kv('Accept', '*/*'), kv('X-Off', '1', false)],
      },
    ]);
    const editor = new RequestPane(page);
    await editor.section('Headers').click();
    const bar = editor.request.locator('app-inherit-bar');
    await expect(bar).toContainText('Inherited from Solo');
    await expect(bar.locator('.ib-row')).toContainText(['X-Solo']);
    const toggle = bar.getByLabel('Inherit headers from Solo');
    await expect(bar.locator('.ib-switch')).toHaveAttribute('title', 'Stop inheriting headers');
    await toggle.uncheck({ force: true });
    await expect(bar.locator('.ib-switch')).toHaveAttribute('title', 'Inherit headers');
    await expect(bar.locator('.ib-row')).toHaveCount(0);
    await expect(editor.unsavedDot).toBeVisible();

    const put = page.waitForRequest((r) => r.method() === 'PUT' && r.url().endsWith(`/api/requests/${requestId}`));
    await page.keyboard.press('Control+s');
    const body = (await put).postDataJSON();
    expect(Object.keys(body)).toHaveLength(13);
    expect(body.inheritHeaders).toBe(false);
    // The disabled header stays in the editor but is not saved.
    expect(JSON.parse(body.headersJson).map((h: { key: string }) => h.key)).toEqual(['Accept']);
    await expect(editor.unsavedDot).toHaveCount(0);
    await expect
      .poll(() => editor.rows('Headers'))
      .toEqual([
        ['Accept', '*/*', true],
        ['X-Off', '1', false],
      ]);
    await expect.poll(async () => (await requestsIn(backend, solo))[0]?.inheritHeaders).toBe(false);
  });
});
