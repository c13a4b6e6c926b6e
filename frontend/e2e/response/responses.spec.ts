import { readFileSync } from 'node:fs';
import type { Page } from '@playwright/test';
import { expect, readStorage, settle, test } from '../fixtures';
import { BLOB_BYTES, Httpbin, LocalPeer, usePeers } from './peers';
import {
  ResponsePane,
  createCollection,
  createRequest,
  expectDownloadWithoutProxy,
  openWithTabs,
  recordProxyCalls,
  typeUrl,
  withoutSavePicker,
} from './workspace';

const httpbin = new Httpbin();
const local = new LocalPeer();
usePeers(httpbin, local);
test.beforeEach(({ page }) => withoutSavePicker(page));

test.describe('the response panel', () => {
  test('a cut body shows the scissors and downloads whole, under a plain file name', async ({ page }) => {
    const bytes = 1_500_000;
    await openWithTabs(page, [{ url: `${local.base}/big?bytes=${bytes}` }], { maxResponseSizeMb: 0, maxDisplaySizeMb: 1 });
    const pane = new ResponsePane(page);
    const answer = await (await pane.send()).json();
    expect(answer.bodyTruncated).toBe(true);
    expect(answer.body.length).toBeLessThan(bytes);
    await expect(page.getByTestId('response-truncated')).toBeVisible();
    await expect(pane.size).toHaveAttribute('title', 'Body truncated to the display size limit');

    const download = page.waitForEvent('download');
    const proxied = page.waitForRequest((r) => r.url().endsWith('/api/proxy/download'));
    await page.getByRole('button', { name: 'Download response' }).click();
    const sent = JSON.parse((await proxied).postData()!);
    expect(sent.maxResponseSizeMb).toBe(0);
    expect(sent).not.toHaveProperty('requestId');
    const file = await download;
    // "../../whole body.json" from Content-Disposition reaches the save only as its base name
    expect(file.suggestedFilename()).toBe('whole body.json');
    const saved = readFileSync((await file.path())!, 'utf8');
    expect(saved.length).toBeGreaterThanOrEqual(bytes);
    expect(() => JSON.parse(saved)).not.toThrow();
    await expect(page.getByRole('button', { name: 'Download response' })).toBeEnabled();
  });

  test('a shown body downloads as response.json', async ({ page }) => {
    await openWithTabs(page, [{ url: `${httpbin.base}/get?slideshow=1` }]);
    const pane = new ResponsePane(page);
    const answer = await (await pane.send()).json();
    const download = page.waitForEvent('download');
    await page.getByRole('button', { name: 'Download response' }).click();
    const file = await download;
    expect(file.suggestedFilename()).toBe('response.json');
    expect(readFileSync((await file.path())!, 'utf8')).toBe(answer.body);
  });

  test('an image downloads as the exact bytes the server sent, without sending again', async ({ page }) => {
    const served = Buffer.from(await (await fetch(`${httpbin.base}/image/png`)).arrayBuffer());
    await openWithTabs(page, [{ url: `${httpbin.base}/image/png` }]);
    const pane = new ResponsePane(page);
    const answer = await (await pane.send()).json();
    expect(answer.sizeBytes).toBe(served.length);
    expect(answer.body.startsWith('\ufffdPNG')).toBe(true);

    await expectDownloadWithoutProxy(page, served, 'response.png');
  });

  test('the binary answer to a POST downloads under its given name, and the POST is not repeated', async ({ page }) => {
    await openWithTabs(page, [{ method: 'POST', url: `${local.base}/blob` }]);
    const pane = new ResponsePane(page);
    await pane.send();
    expect(local.blobRequests).toBe(1);
    const download = page.waitForEvent('download');
    await page.getByRole('button', { name: 'Download response' }).click();
    const file = await download;
    expect(file.suggestedFilename()).toBe('report.zip');
    expect(readFileSync((await file.path())!).equals(BLOB_BYTES)).toBe(true);
    expect(local.blobRequests).toBe(1);
  });

  test('after a restart, the bytes of a GET answer that is not text are fetched again; a POST saves nothing and says why', async ({
    page,
  }) => {
    const served = Buffer.from(await (await fetch(`${httpbin.base}/bytes/256?seed=7`)).arrayBuffer());
    await openWithTabs(page, [
      { id: 'get', name: 'bytes', url: `${httpbin.base}/bytes/256?seed=7` },
      { id: 'post', name: 'blob', method: 'POST', url: `${local.base}/blob` },
    ]);
    const pane = new ResponsePane(page);
    await pane.send();
    await page.locator('app-tab-item', { hasText: 'blob' }).click();
    const blobs = local.blobRequests;
    await pane.send();
    expect(local.blobRequests).toBe(blobs + 1);
    // both answers stored, each with the mark in place of its bytes
    await expect.poll(async () => ((await readStorage(page, 'quillon_tabs')) ?? '').match(/"bytesNotKept":true/g)?.length ?? 0).toBe(2);
    await page.reload();
    await expect(pane.status).toHaveText(/^200 /);

    const proxyCalls = recordProxyCalls(page);
    await page.getByRole('button', { name: 'Download response' }).click();
    await expect(page.getByTestId('download-notice')).toHaveText(
      'The bytes of this answer were not kept, so nothing was saved. Send the request again to get them, then download.',
    );
    await settle(page);
    expect(proxyCalls).toEqual([]);
    expect(local.blobRequests).toBe(blobs + 1);

    await page.locator('app-tab-item', { hasText: 'bytes' }).click();
    await expect(page.getByTestId('download-notice')).toHaveCount(0);
    const download = page.waitForEvent('download');
    await page.getByRole('button', { name: 'Download response' }).click();
    const file = await download;
    expect(readFileSync((await file.path())!).equals(served)).toBe(true);
    expect(proxyCalls.map((u) => new URL(u).pathname)).toEqual(['/api/proxy/download']);
  });

  test('pretty prints JSON, toggles the compact form and lists the headers', async ({ page }) => {
    await openWithTabs(page, [{ url: `${httpbin.base}/get?slideshow=1` }]);
    const pane = new ResponsePane(page);
    await pane.send();
    await pane.waitForBody('"slideshow": "1"');
    await page.getByRole('button', { name: 'Pretty print' }).click();
    await pane.waitForBody('"args":{"slideshow":"1"},');
    await pane.view('Headers').click();
    await expect(page.locator('.rp-headers')).toContainText('application/json');
    await expect(pane.body).toBeHidden();
  });

  test('the diff marks changed lines and shows its messages', async ({ page }) => {
    await openWithTabs(page, [{ url: `${httpbin.base}/anything?n=1` }]);
    const pane = new ResponsePane(page);
    await pane.view('Diff').click();
    await expect(page.getByText('Send at least two requests to compare responses')).toBeVisible();
    await pane.send();
    await expect(page.getByText('Send at least two requests to compare responses')).toBeVisible();

    await typeUrl(page, `${httpbin.base}/anything?n=10`);
    await pane.send();
    const previous = page.getByTestId('diff-previous');
    const latest = page.getByTestId('diff-latest');
    await expect(previous.locator('.diff-remove').first()).toBeVisible();
    await expect(previous.locator('.diff-remove', { hasText: '"n": "1"' })).toHaveCount(1);
    await expect(latest.locator('.diff-add', { hasText: '"n": "10"' })).toHaveCount(1);
    expect(await previous.locator('.diff-line').count()).toBe(await latest.locator('.diff-line').count());
    await expect(latest.locator('.diff-equal').first()).toBeVisible();
  });

  const coloured = (pane: ResponsePane) => pane.body.locator('.view-lines span[class^="mtk"]:not(.mtk1)').count();

  test.describe('a 1 MB JSON body', () => {
    test('is coloured and foldable, its last item reached by scrolling, and stays so across a view switch', async ({ page }) => {
      await openWithTabs(page, [{ url: `${local.base}/big?bytes=1000000` }]);
      const pane = new ResponsePane(page);
      await pane.send();
      await pane.waitForBody('"id": 0,');
      await expect.poll(() => coloured(pane)).toBeGreaterThan(0);
      await expect(pane.body.locator('.codicon-folding-expanded').first()).toBeVisible();
      await pane.body.locator('.view-lines').click();
      await page.keyboard.press('Control+End');
      await pane.waitForBody(']');
      await pane.view('Headers').click();
      await pane.view('Body').click();
      await pane.waitForBody(']');
      await expect.poll(() => coloured(pane)).toBeGreaterThan(0);
      // coloured where shown: the lines between its two ends, never shown, are not tokenised,
      // however long the page is left idle
      await page.waitForTimeout(3000);
      const middleTokenised = await page.evaluate(() => {
        type Tokens = { hasAccurateTokensForLine(line: number): boolean };
        const models = (window as unknown as { monaco: typeof import('monaco-editor') }).monaco.editor.getModels();
        const model = models.find((m) => m.getLanguageId() === 'json-view')!;
        return (model as unknown as { tokenization: Tokens }).tokenization.hasAccurateTokensForLine(model.getLineCount() >> 1);
      });
      expect(middleTokenised).toBe(false);
    });

    test('diffs with only the lines in view in the page, the last ones reached by scrolling', async ({ page }) => {
      await openWithTabs(page, [{ url: `${local.base}/big?bytes=1000000` }]);
      const pane = new ResponsePane(page);
      await pane.send();
      await pane.send();
      await pane.view('Diff').click();
      const latest = page.getByTestId('diff-latest');
      await expect(latest.locator('.diff-equal', { hasText: '"text": "line 0 x' })).toHaveCount(1);
      expect(await latest.locator('.diff-line').count()).toBeLessThan(500);
      await latest.evaluate((column) => (column.scrollTop = column.scrollHeight));
      await expect(latest.locator('.diff-line').last()).toHaveText(']');
      await expect(page.getByTestId('diff-previous').locator('.diff-line').last()).toHaveText(']');
    });
  });

  // indented, 7 MB is past the editor's own 300k lines; the whole text is in once its last line is
  const wholeModel = (page: Page, language: string) =>
    page.waitForFunction(
      (lang) =>
        (window as unknown as { monaco: typeof import('monaco-editor') }).monaco.editor
          .getModels()
          .some((m) => m.getLineCount() > 300_000 && m.getLanguageId() === lang && m.getLineContent(m.getLineCount()) === ']'),
      language,
    );
  test.describe('a JSON body past the editor’s own limits', () => {
    test('shown plain, is coloured in place once the large-file optimisations are turned off', async ({ page }) => {
      await openWithTabs(page, [{ url: `${local.base}/big?bytes=7000000` }]);
      const pane = new ResponsePane(page);
      await pane.send();
      await pane.waitForBody('"id": 0,');
      // its first screen may come coloured ahead of it; then the whole text, which the editor leaves plain
      await wholeModel(page, 'plaintext');
      await expect.poll(() => coloured(pane)).toBe(0);

      await page.getByRole('button', { name: 'Settings' }).click();
      const dialog = page.getByRole('dialog', { name: 'Settings' });
      await dialog.getByRole('switch', { name: 'Large file optimizations' }).click();
      await dialog.getByRole('button', { name: 'Close' }).click();
      await expect(dialog).toBeHidden();
      // no new send: the body already shown takes the colours
      await expect.poll(() => coloured(pane)).toBeGreaterThan(0);
      await pane.waitForBody('"id": 0,');
      await wholeModel(page, 'json');
      await pane.body.locator('.view-lines').click();
      await page.keyboard.press('Control+End');
      await pane.waitForBody(']');
    });
  });

  test.describe('while a large body is formatted', () => {
    const formatting = (page: Page) => page.getByTestId('response-formatting');
    const prettyButton = (page: Page) => page.getByRole('button', { name: 'Pretty print' });

    test('an entry opened from History shows its raw body at once, then its formatted text', async ({ page, backend }) => {
      const collectionId = await createCollection(backend, 'Large');
      const url = `${local.base}/big?bytes=1000000`;
      const requestId = await createRequest(backend, collectionId, 'large', url);
      await openWithTabs(page, [{ name: 'large', url, requestId, collectionId }]);
      const pane = new ResponsePane(page);
      await pane.send();
      await pane.waitForBody('"id": 0,');

      // the formatting worker of the next page starts only when let
      let startWorker = () => {};
      const workerHeld = new Promise<void>((resolve) => (startWorker = resolve));
      await page.route(/\/worker-[^/]*\.js$/, async (route) => {
        await workerHeld;
        await route.continue();
      });
      await page.reload();
      await pane.view('History').click();
      const loaded = page.waitForResponse((r) => /\/api\/history\/[^?]+$/.test(r.url()));
      await page.getByTestId('history-row').first().click();
      await loaded;
      await pane.view('Body').click();
      await pane.waitForBody('[{"id":0,"text":"line 0 x');
      await expect(formatting(page)).toBeVisible();
      await expect(prettyButton(page)).toHaveCount(0);

      startWorker();
      await pane.waitForBody('"id": 0,');
      await expect(formatting(page)).toHaveCount(0);
      await expect(prettyButton(page)).toHaveAttribute('aria-pressed', 'true');
    });

    test('a JSON answer too large to indent says pretty printing is off', async ({ page }) => {
      await openWithTabs(page, [{ url: `${local.base}/big?bytes=34000000` }], { maxDisplaySizeMb: 40 });
      const pane = new ResponsePane(page);
      await pane.send();
      await pane.waitForBody('{"id":0,"text":"line 0 x');
      await expect(formatting(page)).toHaveCount(0);
      const button = prettyButton(page);
      await expect(button).toHaveAttribute('aria-pressed', 'false');
      await expect(button).toHaveAttribute('title', 'Pretty print off: the body is too large to indent');
      await expect(button).toBeDisabled();
    });

    test('a large body that proves no JSON past its first screen never shows pretty', async ({ page }) => {
      await openWithTabs(page, [{ url: `${local.base}/big?bytes=12000000&broken=1` }]);
      const pane = new ResponsePane(page);
      // every text the body view shows on the way
      await page.evaluate(() => {
        const seen: string[] = [];
        (window as unknown as { __seen: string[] }).__seen = seen;
        new MutationObserver(() => {
          const lines = document.querySelector('[data-testid="response-body"] .view-lines');
          if (lines) seen.push((lines as HTMLElement).innerText.slice(0, 200).replace(/\u00a0/g, ' '));
        }).observe(document.body, { subtree: true, childList: true, characterData: true });
      });
      await pane.send();
      await pane.waitForBody('[{"id":0,"text":"line 0 x');
      await expect(prettyButton(page)).toHaveCount(0);
      const seen = await page.evaluate(() => (window as unknown as { __seen: string[] }).__seen);
      expect(seen.filter((text) => text.includes('"id": 0,'))).toEqual([]);
    });

    test('a JSON answer too large to parse at once shows raw under the mark until its first screen comes pretty', async ({ page }) => {
      await openWithTabs(page, [{ url: `${local.base}/big?bytes=15000000` }]);
      const pane = new ResponsePane(page);
      // every text the body view shows on the way, and whether the mark was up with it
      await page.evaluate(() => {
        const seen: [string, boolean][] = [];
        (window as unknown as { __seen: [string, boolean][] }).__seen = seen;
        new MutationObserver(() => {
          const lines = document.querySelector('[data-testid="response-body"] .view-lines');
          const marked = !!document.querySelector('[data-testid="response-formatting"]');
          if (lines) seen.push([(lines as HTMLElement).innerText.slice(0, 40).replace(/\u00a0/g, ' '), marked]);
        }).observe(document.body, { subtree: true, childList: true, characterData: true });
      });
      await pane.send();
      await pane.waitForBody('"id": 0,');
      await expect(formatting(page)).toHaveCount(0);
      await expect(prettyButton(page)).toHaveAttribute('aria-pressed', 'true');
      const seen = await page.evaluate(() => (window as unknown as { __seen: [string, boolean][] }).__seen);
      // the raw text shows while the worker parses the body, when the page is quicker; never unmarked
      const raw = seen.filter(([text]) => text.startsWith('[{"id":0,'));
      expect(raw.filter(([, marked]) => !marked)).toEqual([]);
    });

    test('a large JSON answer shows its first screen pretty, then its whole text', async ({ page }) => {
      await openWithTabs(page, [{ url: `${local.base}/big?bytes=3000000` }]);
      const pane = new ResponsePane(page);
      await pane.send();
      await pane.waitForBody('"id": 0,');
      await expect(prettyButton(page)).toHaveAttribute('aria-pressed', 'true');
      await expect(formatting(page)).toHaveCount(0);
      // the rest goes in piece by piece after the first screen
      await page.waitForFunction(() =>
        (window as unknown as { monaco: typeof import('monaco-editor') }).monaco.editor
          .getModels()
          .some((m) => m.getLanguageId() === 'json-view' && m.getLineContent(m.getLineCount()) === ']'),
      );
      await pane.body.locator('.view-lines').click();
      await page.keyboard.press('Control+End');
      await pane.waitForBody(']');
    });
  });

  test('the diff refuses bodies above the size limit', async ({ page }) => {
    await openWithTabs(page, [{ url: `${httpbin.base}/get` }], { maxDiffSizeMb: 0 });
    const pane = new ResponsePane(page);
    await pane.send();
    await pane.send();
    await pane.view('Diff').click();
    await expect(page.getByText('Responses too large to diff (limit: 0 MB — adjustable in Settings)')).toBeVisible();
  });

  test('an HTML preview runs none of the page scripts', async ({ page }) => {
    await openWithTabs(page, [{ url: `${local.base}/page` }]);
    const pane = new ResponsePane(page);
    await pane.send();
    await pane.view('Preview').click();
    const frame = page.frameLocator('iframe[title="Response preview"]');
    await expect(frame.locator('h1')).toHaveText('Preview heading');
    await expect(page.locator('iframe[title="Response preview"]')).toHaveAttribute('sandbox', 'allow-same-origin');
    // The image has failed to load, so an inline handler would have run by now.
    await expect(frame.locator('img')).toHaveJSProperty('complete', true);
    const ran = await page.evaluate(() => {
      const w = window as unknown as { __scriptRan?: boolean; __handlerRan?: boolean };
      return { script: w.__scriptRan ?? false, handler: w.__handlerRan ?? false };
    });
    expect(ran).toEqual({ script: false, handler: false });
  });
});
