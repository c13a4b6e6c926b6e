import type { Page } from '@playwright/test';
import { readFileSync } from 'node:fs';
import { type Backend, expect, openApp, settle, test } from '../fixtures';
import { createCollection, kv } from '../response/workspace';
import { Sidebar, collectionsOf, requestsOf, saveRequest } from './sidebar';

async function download(page: Page, start: () => Promise<void>): Promise<{ name: string; text: string }> {
  const event = page.waitForEvent('download');
  await start();
  const file = await event;
  return { name: file.suggestedFilename(), text: readFileSync((await file.path())!, 'utf8') };
}

async function importText(page: Page, text: string): Promise<void> {
  const chooser = page.waitForEvent('filechooser');
  await page.getByRole('button', { name: 'Import collections' }).click();
  await (await chooser).setFiles({ name: 'in.json', mimeType: 'application/json', buffer: Buffer.from(text) });
}

function consoleLines(page: Page): string[] {
  const lines: string[] = [];
  page.on('console', (m) => lines.push(m.text()));
  return lines;
}

/** The stored tree without ids or times, to compare two copies of it. */
async function shapeOf(backend: Backend): Promise<unknown[]> {
  const all = await collectionsOf(backend);
  const shape = (parentId: string | null): unknown[] =>
    all
      .filter((c) => (c.parentId ?? null) === parentId)
      .map((c) => ({
        name: c.name,
        headers: JSON.parse(c.headersJson).map((h: { key: string; value: string }) => [h.key, h.value]),
        auth: JSON.parse(c.authJson).type,
        inheritAuth: c.inheritAuth,
        requests: c.requests.map((r) => [r.name, r.url, r.inheritHeaders, r.inheritAuth]),
        children: shape(c.id),
      }));
  return shape(null);
}

test.describe('export and import', () => {
  test('an exported workspace imports again with the same tree, new ids and the flags kept', async ({ page, backend }) => {
    const api = await createCollection(backend, 'API', { headers: [kv('X-Api', '1')], auth: { type: 'bearer', token: 't' } });
    const sub = await createCollection(backend, 'Users/../v2', { parentId: api });
    await saveRequest(backend, api, 'List', { inheritAuth: false });
    await saveRequest(backend, sub, 'Get user', { inheritHeaders: false });
    await saveRequest(backend, null, 'Loose');
    await openApp(page);
    const sidebar = new Sidebar(page);
    await expect(sidebar.collection('API')).toBeVisible();

    const all = await download(page, () => page.getByRole('button', { name: 'Export all collections' }).click());
    expect(all.name).toBe('quillon-collections.json');
    expect(all.text.startsWith('{\n  "version": 2,\n  "type": "collections",')).toBe(true);
    expect(all.text.endsWith('}')).toBe(true);
    expect(all.text).not.toContain(api);

    // One collection while a filter is on: only what the filter shows, and a name that is no path.
    await sidebar.collection('API').click();
    await sidebar.filter.fill('user');
    const one = await download(page, () => sidebar.menu(sidebar.collection('Users/../v2'), 'Export Collection'));
    expect(one.name).toBe('Users___v2.json');
    const doc = JSON.parse(one.text);
    expect([doc.type, doc.name, doc.requests.map((r: { name: string }) => r.name)]).toEqual(['collection', 'Users/../v2', ['Get user']]);
    await sidebar.filter.fill('');

    const before = await shapeOf(backend);
    await importText(page, all.text);
    await expect(page.getByTestId('import-status')).toHaveText('Imported 2 collections and 3 requests');
    const after = await shapeOf(backend);
    expect(after).toEqual([...before, ...before]);
    await expect.poll(() => sidebar.collectionNames()).toEqual(['API', 'Users/../v2', 'API']);
    await expect.poll(() => sidebar.looseNames()).toEqual(['Loose', 'Loose']);
    const loose = (await requestsOf(backend)).filter((r) => r.name === 'Loose');
    expect(new Set(loose.map((r) => r.id)).size).toBe(2);
    expect(loose[1]).toMatchObject({ inheritHeaders: false, inheritQueryParams: false, inheritAuth: false });

    // The one-collection file comes back as one more top-level collection, the copy of the sub-collection.
    await importText(page, one.text);
    await expect(page.getByTestId('import-status')).toHaveText('Imported 1 collection and 1 request');
    const [apiShape] = before as { children: unknown[] }[];
    expect((await shapeOf(backend))[2]).toEqual(apiShape.children[0]);
  });

  test.describe('failures', () => {
    for (const [what, text, status] of [
      ['text that is no JSON', 'abc', /^Import failed: the file is not JSON \(.+\)\. Nothing was imported\.$/],
      [
        'JSON that is no object',
        '[]',
        'Import failed: this is not a Quillon collection file (it is not a JSON object). Nothing was imported.',
      ],
      [
        "another tool's export",
        JSON.stringify({ info: { name: 'Theirs' }, item: [{ name: 'r', request: { url: 'http://h/' } }] }),
        'Import failed: this is not a Quillon collection file (it has neither "collections" nor "looseRequests"). Nothing was imported.',
      ],
    ] as const) {
      test(`${what} creates nothing and says why`, async ({ page, backend }) => {
        await openApp(page);
        const lines = consoleLines(page);
        await importText(page, text);
        await expect(page.getByTestId('import-status')).toHaveText(status);
        await expect(page.getByTestId('import-status')).toHaveClass(/failed/);
        expect(lines.some((l) => l.startsWith('Import failed'))).toBe(true);
        expect(await collectionsOf(backend)).toEqual([]);
        expect(await requestsOf(backend)).toEqual([]);
      });
    }

    test('a failing third request keeps what came before it and creates nothing after', async ({ page, backend }) => {
      await openApp(page);
      const lines = consoleLines(page);
      const file = {
        version: 2,
        type: 'collections',
        collections: [
          { name: 'First', requests: [{ name: 'one' }, { name: 'two' }, { name: 5 }, { name: 'four' }] },
          { name: 'Second', requests: [{ name: 'five' }] },
        ],
        looseRequests: [{ name: 'loose' }],
      };
      await importText(page, JSON.stringify(file));
      // The entry, the service's own text, and what stays.
      await expect(page.getByTestId('import-status')).toHaveText(
        /^Import failed at request 3 in collection "First": .*name.*\. What was imported before it stays: 1 collection and 2 requests\.$/i,
      );
      expect(lines.some((l) => l.startsWith('Import failed'))).toBe(true);
      const stored = await collectionsOf(backend);
      expect(stored.map((c) => [c.name, c.requests.map((r) => r.name)])).toEqual([['First', ['one', 'two']]]);
      expect((await requestsOf(backend)).map((r) => r.name).sort()).toEqual(['one', 'two']);
    });
  });

  test('rows the table shows come in as shown, and the line counts the rows left out', async ({ page, backend }) => {
    await openApp(page);
    const file = {
      type: 'collection',
      name: 'Rows',
      settings: { variables: [{ key: 'n', value: 7 }, 'junk'] },
      requests: [
        {
          name: 'r',
          headers: [
            { key: 'A', value: 1, enabled: true },
            { key: 'B', value: 'x' },
            { value: 'no key', enabled: true },
          ],
          queryParams: [{ key: 'q', value: true, enabled: false }],
        },
      ],
    };
    await importText(page, JSON.stringify(file));
    await expect(page.getByTestId('import-status')).toHaveText(
      'Imported 1 collection and 1 request; 2 table rows left out (not an object or no text key)',
    );
    const [stored] = await collectionsOf(backend);
    const rows = (json: string) =>
      JSON.parse(json).map((r: { key: string; value: string; enabled: boolean }) => [r.key, r.value, r.enabled]);
    expect(rows(stored.requests[0].headersJson)).toEqual([
      ['A', '1', true],
      ['B', 'x', false],
    ]);
    expect(rows(stored.variablesJson)).toEqual([['n', '7', false]]);
  });

  test.describe('under the desktop host', () => {
    const hostCases: [string, string, (lines: string[], calls: [string, unknown][]) => void][] = [
      [
        'a host that refuses the save dialog',
        'refuse',
        (lines, calls) => {
          expect(lines.some((l) => l.startsWith('Export failed'))).toBe(true);
          expect(calls.map(([cmd]) => cmd)).toEqual(['plugin:dialog|save']);
        },
      ],
      [
        'a cancelled save dialog',
        'cancel',
        (lines, calls) => {
          expect(lines.filter((l) => l.startsWith('Export failed'))).toEqual([]);
          expect(calls.map(([cmd]) => cmd)).toEqual(['plugin:dialog|save']);
        },
      ],
      [
        'a chosen path',
        'choose',
        (lines, calls) => {
          expect(lines.filter((l) => l.startsWith('Export failed'))).toEqual([]);
          expect(calls).toEqual([
            [
              'plugin:dialog|save',
              { options: { defaultPath: 'quillon-collections.json', filters: [{ name: 'JSON', extensions: ['json'] }] } },
            ],
            [
              'plugin:fs|write_text_file',
              {
                path: '/home/u/out.json',
                data: '{\n  "version": 2,\n  "type": "collections",\n  "collections": [],\n  "looseRequests": []\n}',
              },
            ],
          ]);
        },
      ],
    ];
    for (const [what, answer, check] of hostCases) {
      test(`${what}: the export goes through the host's commands and the page stays usable`, async ({ page }) => {
        await page.addInitScript((mode: string) => {
          const calls: [string, unknown][] = [];
          (window as unknown as Record<string, unknown>)['__fileCalls'] = calls;
          (window as unknown as Record<string, unknown>)['__SHELL_INTERNALS__'] = {
            metadata: { currentWindow: { label: 'main' } },
            transformCallback: () => 1,
            invoke: (cmd: string, args: unknown) => {
              if (!cmd.startsWith('plugin:dialog') && !cmd.startsWith('plugin:fs')) return Promise.resolve(null);
              calls.push([cmd, args]);
              if (cmd !== 'plugin:dialog|save') return Promise.resolve(null);
              if (mode === 'refuse') return Promise.reject(`Command ${cmd} not allowed by ACL`);
              return Promise.resolve(mode === 'choose' ? '/home/u/out.json' : null);
            },
          };
        }, answer);
        const lines = consoleLines(page);
        await openApp(page);
        await page.getByRole('button', { name: 'Export all collections' }).click();
        await expect
          .poll(() => page.evaluate(() => (window as unknown as { __fileCalls: unknown[] }).__fileCalls.length))
          .toBeGreaterThan(0);
        // The export is over once the page is usable again; a write it should not make would be in by then.
        await expect(page.getByRole('button', { name: 'New collection' })).toBeEnabled();
        await settle(page);
        const calls = await page.evaluate(() => (window as unknown as { __fileCalls: [string, unknown][] }).__fileCalls);
        check(lines, calls);
      });
    }
  });

  test('a file of 5,000 requests imports with a progress line while the page stays usable', async ({ page, backend }) => {
    // No bound on the whole: the import is bounded step by step below, as each action and assertion is.
    test.setTimeout(0);
    await saveRequest(backend, null, 'Existing');
    await openApp(page);
    const sidebar = new Sidebar(page);
    const requests = Array.from({ length: 5000 }, (_, i) => ({ name: `r${i}`, url: `http://h/${i}` }));
    await importText(page, JSON.stringify({ type: 'collection', name: 'Big', requests }));
    const status = page.getByTestId('import-status');
    await expect(status).toContainText(/Importing… \d+ of 5000 requests/);
    // The filter answers while the import runs.
    await sidebar.filter.fill('existing');
    await expect.poll(() => sidebar.looseNames()).toEqual(['Existing']);
    await expect(status).toContainText('Importing…');
    await sidebar.filter.fill('');
    // Each step of the count within a minute; the whole import may take minutes on a busy machine.
    for (let text = ''; !text.startsWith('Imported'); text = ((await status.textContent()) ?? '').trim()) {
      await expect(status, `the import stalled at "${text}"`).not.toHaveText(text, { timeout: 60_000 });
    }
    await expect(status).toHaveText('Imported 1 collection and 5000 requests');
    const [big] = await collectionsOf(backend);
    expect(big.requests).toHaveLength(5000);
  });
});
