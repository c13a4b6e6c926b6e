import { expect, test } from '../fixtures';
import { createCollection, createRequest } from '../response/workspace';
import { requestsOf } from '../workspace/sidebar';
import { RequestPane, openTabs } from './editor';

test('saving a request deleted meanwhile says so and saves it anew through the dialog', async ({ page, backend }) => {
  const collectionId = await createCollection(backend, 'API');
  const requestId = await createRequest(backend, collectionId, 'Gone', 'https://example.com/gone');
  await openTabs(page, [{ name: 'Gone', url: 'https://example.com/gone', requestId, collectionId }]);
  // Another client (or the sidebar of another window) deletes it.
  await backend.call('DELETE', `/requests/${requestId}`);

  const editor = new RequestPane(page);
  await editor.urlBar.getByRole('button', { name: 'Method: GET' }).click();
  await editor.urlBar.getByRole('option', { name: 'POST' }).click();
  await page.keyboard.press('Control+s');

  const dialog = page.getByRole('dialog', { name: 'Save Request' });
  await expect(dialog).toBeVisible();
  await expect(dialog.getByRole('alert')).toHaveText('This request was deleted, so it cannot be saved in place. Save it as a new request.');
  await expect(dialog.getByPlaceholder('Request name')).toHaveValue('Gone');
  await dialog.getByRole('button', { name: 'Save Request' }).click();
  await expect(dialog).toBeHidden();

  await expect.poll(async () => (await requestsOf(backend)).map((r) => [r.name, r.method])).toEqual([['Gone', 'POST']]);
  await expect(editor.unsavedDot).toHaveCount(0);
});
