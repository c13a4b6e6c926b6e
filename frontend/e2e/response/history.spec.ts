import type { Page } from '@playwright/test';
import { expect, settle, test } from '../fixtures';
import { Httpbin, LocalPeer, usePeers } from './peers';
import {
  ResponsePane,
  createCollection,
  createRequest,
  expectDownloadWithoutProxy,
  openWithTabs,
  typeUrl,
  withoutSavePicker,
} from './workspace';

const httpbin = new Httpbin();
const local = new LocalPeer();
usePeers(httpbin, local);

// Bytes that no text encoding keeps, so a send of their text would show.
const PNG_BYTES = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0xff, 0xfe, 0x80]);

/** A POST to httpbin's echo, saved in a collection and open in its tab, its body editor in `mode`. */
async function openSavedPost(page: Page, backend: Parameters<typeof createCollection>[0], mode: 'form-data' | 'binary') {
  const collectionId = await createCollection(backend, 'Files');
  const requestId = await createRequest(backend, collectionId, 'upload', `${httpbin.base}/anything`);
  await openWithTabs(page, [{ name: 'upload', method: 'POST', url: `${httpbin.base}/anything`, requestId, collectionId }]);
  const request = page.getByRole('region', { name: 'Request' });
  await request.getByRole('tablist', { name: 'Request sections' }).getByRole('tab', { name: /^Body/ }).click();
  const body = page.locator('app-body-editor');
  await body.getByRole('group', { name: 'Body type' }).getByRole('button', { name: mode, exact: true }).click();
  return body;
}

/** What one send put on the wire: the proxy's payload and what httpbin received. */
async function sendAndRead(pane: ResponsePane) {
  const answer = await pane.send();
  const sent = JSON.parse(answer.request().postData()!);
  const echo = JSON.parse((await answer.json()).body);
  return { sent, echo, contentType: String(echo.headers['Content-Type']).replace(/boundary=\S+/, 'boundary=…') };
}

/** Opens the newest history entry in the editor. */
async function openNewestEntry(page: Page, pane: ResponsePane): Promise<void> {
  await pane.view('History').click();
  const rows = page.getByTestId('history-row');
  await expect(rows).not.toHaveCount(0);
  const loaded = page.waitForResponse((r) => /\/api\/history\/[^?]+$/.test(r.url()));
  await rows.nth(0).click();
  await loaded;
  await pane.view('Body').click();
}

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

  test('an entry that arrives after a switch lands in the tab it was clicked in', async ({ page, backend }) => {
    const collectionId = await createCollection(backend, 'Two tabs');
    const ra = await createRequest(backend, collectionId, 'A', `${httpbin.base}/anything?from=a`);
    const rb = await createRequest(backend, collectionId, 'B', `${httpbin.base}/anything?from=b`);
    await openWithTabs(page, [
      { id: 'a', name: 'A', url: `${httpbin.base}/anything?from=a`, requestId: ra, collectionId },
      { id: 'b', name: 'B', url: `${httpbin.base}/anything?mine=b`, requestId: rb, collectionId, dirty: true, responseTab: 'history' },
    ]);
    const pane = new ResponsePane(page);
    await pane.send();
    await typeUrl(page, `${httpbin.base}/anything?edited=a`);

    // the entry is held on its way until tab B is shown
    let release = () => {};
    const held = new Promise<void>((resolve) => (release = resolve));
    await page.route(/\/api\/history\/[^/?]+$/, async (route) => {
      await held;
      await route.continue();
    });
    await pane.view('History').click();
    await page.getByTestId('history-row').first().click();
    await page.locator('app-tab-item', { hasText: 'B' }).click();
    await expect(page.locator('app-url-bar')).toContainText('mine=b');
    const arrived = page.waitForResponse((r) => /\/api\/history\/[^/?]+$/.test(r.url()));
    release();
    await arrived;
    await settle(page);
    await expect(page.locator('app-url-bar')).toContainText('mine=b');
    await expect(page.locator('app-tab-item', { hasText: 'B' })).toHaveClass(/req-tab-dirty/);

    await page.locator('app-tab-item', { hasText: 'A' }).click();
    await expect(page.locator('app-url-bar')).toContainText('from=a');
    await expect(page.locator('app-tab-item', { hasText: 'A' })).not.toHaveClass(/req-tab-dirty/);
    await pane.view('Body').click();
    await pane.waitForBody('"from": "a"');
  });

  test('a History view opened while the service is down says so, and lists the entries once it is back', async ({ page, backend }) => {
    const collectionId = await createCollection(backend, 'Down');
    const requestId = await createRequest(backend, collectionId, 'down', `${httpbin.base}/anything?kept=1`);
    await openWithTabs(page, [{ name: 'down', url: `${httpbin.base}/anything?kept=1`, requestId, collectionId }]);
    const pane = new ResponsePane(page);
    await pane.send();

    await backend.stop();
    await pane.view('History').click();
    await expect(page.getByText('The history could not be loaded. Trying again…')).toBeVisible();
    await expect(page.getByText('No history yet')).toHaveCount(0);
    await backend.start();
    await expect(page.getByTestId('history-row')).toHaveCount(1, { timeout: 10_000 });
    await expect(page.getByText('The history could not be loaded. Trying again…')).toHaveCount(0);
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

test.describe('a request sent again from history', () => {
  test.beforeEach(({ page }) => withoutSavePicker(page));

  test('sends the same form-data files: names, types and bytes', async ({ page, backend }) => {
    const body = await openSavedPost(page, backend, 'form-data');
    await body.getByRole('button', { name: 'Add entry' }).click();
    await body.getByRole('button', { name: 'Add entry' }).click();
    const rows = body.getByTestId('form-data-row');
    await rows.nth(0).getByLabel('Key').fill('note');
    await rows.nth(0).getByLabel('Value').fill('hello');
    await rows.nth(1).getByLabel('Key').fill('up');
    await rows.nth(1).getByRole('button', { name: 'File' }).click();
    await rows.nth(1).locator('input[type=file]').setInputFiles({ name: 'dot.png', mimeType: 'image/png', buffer: PNG_BYTES });
    const pane = new ResponsePane(page);
    const first = await sendAndRead(pane);
    expect(Object.keys(first.echo.files)).toEqual(['up']);
    expect(first.echo.form).toEqual({ note: 'hello' });

    await openNewestEntry(page, pane);
    await expect(rows.nth(1)).toContainText('dot.png');
    const second = await sendAndRead(pane);
    expect(second.sent.body).toBe(first.sent.body);
    expect(second.echo.files).toEqual(first.echo.files);
    expect(second.echo.form).toEqual(first.echo.form);
    expect(second.contentType).toBe(first.contentType);
    expect(second.echo.headers['Content-Length']).toBe(first.echo.headers['Content-Length']);
  });

  test('sends the same binary body under the same name', async ({ page, backend }) => {
    const body = await openSavedPost(page, backend, 'binary');
    await body.locator('input[type=file]').setInputFiles({ name: 'dot.png', mimeType: 'image/png', buffer: PNG_BYTES });
    const pane = new ResponsePane(page);
    const first = await sendAndRead(pane);
    expect(first.echo.headers['Content-Length']).toBe(String(PNG_BYTES.length));

    await openNewestEntry(page, pane);
    await expect(body.getByText('dot.png')).toBeVisible();
    await expect(body.getByText(/^data:/)).toHaveCount(0);
    const second = await sendAndRead(pane);
    expect(second.sent.body).toBe(first.sent.body);
    expect(second.sent.fileName).toBe('dot.png');
    expect(second.echo.data).toBe(first.echo.data);
    expect(second.contentType).toBe('image/png');
    expect(second.echo.headers['Content-Length']).toBe(String(PNG_BYTES.length));
  });

  test('an answer that is not text downloads from history as the exact bytes, without sending again', async ({ page, backend }) => {
    const collectionId = await createCollection(backend, 'Bytes');
    const url = `${httpbin.base}/image/png`;
    const served = Buffer.from(await (await fetch(url)).arrayBuffer());
    const requestId = await createRequest(backend, collectionId, 'png', url);
    await openWithTabs(page, [{ name: 'png', url, requestId, collectionId }]);
    const pane = new ResponsePane(page);
    await pane.send();
    await page.getByRole('button', { name: 'Clear response' }).click();

    await openNewestEntry(page, pane);
    await expect(pane.status).toHaveText(/^200 /);
    await expectDownloadWithoutProxy(page, served, 'response.png');
  });

  test('a cut body stays cut, so Download fetches it whole', async ({ page, backend }) => {
    const collectionId = await createCollection(backend, 'Big');
    const url = `${local.base}/big?bytes=1500000`;
    const requestId = await createRequest(backend, collectionId, 'big', url);
    await openWithTabs(page, [{ name: 'big', url, requestId, collectionId }], { maxResponseSizeMb: 0, maxDisplaySizeMb: 1 });
    const pane = new ResponsePane(page);
    await pane.send();
    await page.getByRole('button', { name: 'Clear response' }).click();
    await expect(page.getByTestId('response-truncated')).toHaveCount(0);

    await openNewestEntry(page, pane);
    await expect(page.getByTestId('response-truncated')).toBeVisible();
    const proxied = page.waitForRequest((r) => r.url().endsWith('/api/proxy/download'));
    const download = page.waitForEvent('download');
    await page.getByRole('button', { name: 'Download response' }).click();
    await proxied;
    expect((await download).suggestedFilename()).toBe('whole body.json');
  });
});
