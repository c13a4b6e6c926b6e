import { expect, test } from '../fixtures';
import { Httpbin } from './peers';
import { ResponsePane, createCollection, createRequest, openWithTabs, typeUrl } from './workspace';

const httpbin = new Httpbin();
test.beforeAll(() => httpbin.start());
test.afterAll(() => httpbin.stop());

test.describe('the history of a saved request', () => {
  test('lists the exchanges newest first and opens an entry', async ({ page, backend }) => {
    const collectionId = await createCollection(backend, 'History');
    const requestId = await createRequest(backend, collectionId, 'hist', `${httpbin.base}/anything`);
    await openWithTabs(page, [{ name: 'hist', url: `${httpbin.base}/anything?step=one`, requestId, collectionId }]);
    const pane = new ResponsePane(page);
    await pane.send();

    await typeUrl(page, `${httpbin.base}/status/404`);
    await pane.send();

    await pane.view('History').click();
    await expect(page.getByText('Request history')).toBeVisible();
    const rows = page.getByTestId('history-row');
    await expect(rows).toHaveCount(2);
    await expect(rows.nth(0)).toContainText('/status/404');
    await expect(rows.nth(0).locator('.hp-status')).toHaveText('404');
    await expect(rows.nth(1)).toContainText('step=one');
    await expect(rows.nth(1)).toContainText('a few seconds ago');

    await rows.nth(1).click();
    await expect(page.locator('app-url-bar')).toContainText('step=one');
    await pane.view('Body').click();
    await expect(pane.status).toHaveText(/^200 /);
    await pane.waitForBody('"step": "one"');
    // the tab keeps its identity: the history is still that of the saved request
    await pane.view('History').click();
    await expect(rows).toHaveCount(2);
  });

  test('an unsaved tab has no history to show', async ({ page }) => {
    await openWithTabs(page, [{ url: `${httpbin.base}/get` }]);
    const pane = new ResponsePane(page);
    await pane.send();
    await pane.view('History').click();
    await expect(page.getByText('Open a saved request to see its history')).toBeVisible();
    await expect(page.getByTestId('history-row')).toHaveCount(0);
    await expect(page.getByText('No history yet')).toHaveCount(0);
  });
});
