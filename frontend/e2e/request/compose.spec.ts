import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname } from 'node:path';
import { expect, test } from '../fixtures';
import { RequestPane, openTabs, violations, watchPolicy } from './editor';

test.describe('composing a request', () => {
  test('the URL and the parameter table mirror each other', async ({ page }) => {
    await openTabs(page, [{ name: 'New Request' }]);
    const editor = new RequestPane(page);
    await editor.typeUrl('https://example.com/items?page=1&q=a%20b');
    await expect
      .poll(() => editor.rows('Query parameters'))
      .toEqual([
        ['page', '1', true],
        ['q', 'a b', true],
      ]);
    await expect(editor.section('Params')).toContainText('2');

    await editor.typeInCell('Query parameters', 0, 'Value', '0');
    await editor.leaveField();
    await expect(editor.urlDisplay).toHaveText('https://example.com/items?page=10&q=a%20b');

    // Disabling keeps the row in the URL text; typing in the URL brings it back enabled.
    await editor.table('Query parameters').getByLabel('Enable q').uncheck();
    await expect(editor.urlDisplay).toHaveText('https://example.com/items?page=10&q=a%20b');
    await expect(editor.section('Params')).toContainText('1');
    await editor.typeUrl('&x');
    await expect
      .poll(() => editor.rows('Query parameters'))
      .toEqual([
        ['page', '10', true],
        ['q', 'a b', true],
        ['x', '', true],
      ]);

    await editor.table('Query parameters').getByLabel('Remove page').click({ force: true });
    await expect(editor.urlDisplay).toHaveText('https://example.com/items?q=a%20b&x=');
    const [stored] = await editor.storedTabs();
    expect(stored['url']).toBe('https://example.com/items?q=a%20b&x=');
  });

  test('every key typed right after a click on the URL field reaches it, Ctrl+A included', async ({ page }) => {
    const start = 'http://127.0.0.1:8081/x?keep=me';
    await openTabs(page, [{ name: 'Typed', url: start }]);
    const editor = new RequestPane(page);
    let url = start;
    for (let attempt = 0; attempt < 20; attempt++) {
      await editor.leaveField();
      await expect(editor.urlDisplay).toBeVisible();
      await editor.urlDisplay.click();
      // no wait for the focus: the keys follow the click as a user's do
      if (attempt % 2 === 0) {
        await page.keyboard.press('Control+a');
        url = `http://127.0.0.1:8081/y${attempt}`;
      } else {
        url += 'abc';
      }
      await page.keyboard.type(url.endsWith('abc') ? 'abc' : url);
      await expect(editor.urlInput).toHaveValue(url);
    }
  });

  test('a URL without a scheme is completed when the field is left, by host', async ({ page }) => {
    await openTabs(page, [{ name: 'New Request' }, { name: 'Other' }]);
    const editor = new RequestPane(page);
    await editor.typeUrl('localhost:3000/api');
    await editor.leaveField();
    await expect(editor.urlDisplay).toHaveText('http://localhost:3000/api');
    await editor.replaceUrl('example.org/x');
    // Leaving the field for another tab completes this tab's URL, not the other one's.
    await editor.tab('Other').click();
    await expect(editor.tab('Other')).toHaveClass(/active/);
    await expect(editor.urlDisplay).toHaveText('Enter request URL');
    await editor.tab('example.org/x').click();
    await expect(editor.urlDisplay).toHaveText('https://example.org/x');
  });

  test('placeholders are highlighted, titled and completed from the variables', async ({ page, backend }) => {
    await backend.call('PUT', '/settings/global-variables', [
      { id: 'g1', key: 'baseUrl', value: 'https://api.example.com', enabled: true },
      { id: 'g2', key: 'token', value: 's3cr3t', enabled: true },
      { id: 'g3', key: 'hidden', value: 'x', enabled: false },
    ]);
    await openTabs(page, [{ name: 'New Request' }]);
    const editor = new RequestPane(page);
    await editor.typeUrl('{{');
    const list = editor.urlBar.locator('.vi-dd');
    await expect(list.locator('.vi-dd-key')).toHaveText(['{{baseUrl}}', '{{token}}']);
    await page.keyboard.type('BA');
    await expect(list.locator('.vi-dd-key')).toHaveText(['{{baseUrl}}']);
    await page.keyboard.press('Enter');
    await page.keyboard.type('/users/{{nobody}}');
    await editor.leaveField();
    await expect(editor.urlDisplay).toHaveText('{{baseUrl}}/users/{{nobody}}');
    const vars = editor.urlDisplay.locator('.vi-var');
    await expect(vars.nth(0)).toHaveAttribute('title', '= https://api.example.com');
    await expect(vars.nth(0)).not.toHaveClass(/vi-undef/);
    await expect(vars.nth(1)).toHaveAttribute('title', 'undefined');
    await expect(vars.nth(1)).toHaveClass(/vi-undef/);

    // The header table completes too, and Ctrl+Z undoes the pick.
    await editor.section('Headers').click();
    await editor.request.getByRole('button', { name: 'Add header' }).click();
    await editor.typeInCell('Headers', 0, 'Value', 'Bearer {{to');
    await page.keyboard.press('Tab');
    const value = editor.table('Headers').locator('.kv-row').first().locator('app-var-input').nth(1).locator('input');
    await expect(value).toHaveValue('Bearer {{token}}');
    await page.keyboard.press('Control+z');
    await expect(value).toHaveValue('Bearer {{to');
  });

  test('every authentication scheme shows its fields, secrets masked', async ({ page }) => {
    await openTabs(page, [{ name: 'New Request' }]);
    const editor = new RequestPane(page);
    await editor.section('Auth').click();
    const auth = page.locator('app-auth-editor');
    const schemes: [string, string[], string[]][] = [
      ['API Key', ['Key', 'Value', 'Add to'], ['Value']],
      ['Bearer Token', ['Token'], ['Token']],
      ['JWT Bearer', ['Algorithm', 'Secret', 'Secret encoding', 'Payload (JSON)', 'Add to', 'Header prefix'], ['Secret']],
      ['Basic Auth', ['Username', 'Password'], ['Password']],
      ['Digest Auth', ['Username', 'Password'], ['Password']],
      [
        'OAuth 1.0',
        ['Consumer Key', 'Consumer Secret', 'Access Token', 'Token Secret', 'Signature method', 'Add params to'],
        ['Consumer Secret', 'Token Secret'],
      ],
      ['OAuth 2.0', ['Grant type', 'Token URL', 'Client ID', 'Client Secret', 'Scope', 'Add token to', 'Header prefix'], ['Client Secret']],
      ['Hawk Authentication', ['Hawk Auth ID', 'Algorithm', 'Hawk Auth Key', 'Ext (optional)', 'App (optional)'], ['Hawk Auth Key']],
      ['No Auth', [], []],
    ];
    for (const [label, fields, masked] of schemes) {
      await auth.getByLabel('Type', { exact: true }).selectOption({ label });
      await expect(auth.locator('.ae-label')).toHaveText(['Type', ...fields]);
      for (const field of masked) await expect(auth.getByLabel(field, { exact: true })).toHaveAttribute('type', 'password');
    }

    await auth.getByLabel('Type', { exact: true }).selectOption({ label: 'Bearer Token' });
    await auth.getByLabel('Token', { exact: true }).fill('abc');
    await expect(editor.section('Auth')).toContainText('Bearer');
    // The token reaches the stored tab only in protected form.
    await expect.poll(async () => ((await editor.storedTabs())[0]['auth'] as { token?: string }).token ?? '').toMatch(/^(?!abc$)./);
    await page.reload();
    await editor.section('Auth').click();
    await expect(auth.getByLabel('Token', { exact: true })).toHaveValue('abc');
  });

  test('every body mode can be composed', async ({ page }) => {
    await watchPolicy(page);
    await openTabs(page, [{ name: 'New Request', method: 'POST', url: 'https://example.com/upload' }]);
    const editor = new RequestPane(page);
    await editor.section('Body').click();
    const body = page.locator('app-body-editor');
    const mode = (name: string) => body.getByRole('group', { name: 'Body type' }).getByRole('button', { name, exact: true });

    await mode('form-data').click();
    await body.getByRole('button', { name: 'Add entry' }).click();
    await body.getByRole('button', { name: 'Add entry' }).click();
    const rows = body.getByTestId('form-data-row');
    await rows.nth(0).getByLabel('Key').fill('note');
    await rows.nth(0).getByLabel('Value').fill('hello');
    await rows.nth(1).getByLabel('Key').fill('doc');
    await rows.nth(1).getByRole('button', { name: 'File' }).click();
    await rows
      .nth(1)
      .locator('input[type=file]')
      .setInputFiles({ name: 'a.txt', mimeType: 'text/plain', buffer: Buffer.from('x') });
    await expect(rows.nth(1)).toContainText('a.txt');
    await expect(editor.section('Body')).toContainText('Form');

    await mode('x-www-form-urlencoded').click();
    await body.getByRole('button', { name: 'Add parameter' }).click();
    await editor.typeInCell('Parameters', 0, 'Key', 'grant');
    await expect(editor.section('Body')).toContainText('URL-encoded');

    await mode('raw').click();
    await expect(body.getByRole('button', { name: 'JSON', exact: true })).toHaveAttribute('aria-pressed', 'true');
    await body.locator('.monaco-editor').click();
    await page.keyboard.type('{"ok": true');
    await expect(editor.section('Body')).toContainText('JSON');
    await body.getByRole('button', { name: 'Text', exact: true }).click();
    await expect(editor.section('Body')).toContainText('Text');
    await expect(body.locator('.view-lines')).toContainText('"ok": true');
    await mode('raw').click();
    await expect(editor.section('Body')).toContainText('JSON');

    await mode('binary').click();
    await expect(body.getByText('Select file')).toBeVisible();
    await body
      .locator('input[type=file]')
      .setInputFiles({ name: 'blob.bin', mimeType: 'application/octet-stream', buffer: Buffer.from([1, 2]) });
    await expect(body.getByText('blob.bin')).toBeVisible();
    await expect(body.getByText('Replace file')).toBeVisible();
    await body.getByRole('button', { name: 'Remove file' }).click();
    await expect(body.getByText('Select file')).toBeVisible();

    await mode('none').click();
    await expect(editor.section('Body')).toHaveText('Body');

    // Every mode keeps its content across the switches and a reload (files keep their names only).
    await page.reload();
    await editor.section('Body').click();
    await mode('form-data').click();
    await expect(body.getByTestId('form-data-row').nth(0).getByLabel('Value')).toHaveValue('hello');
    await expect(body.getByTestId('form-data-row').nth(1)).toContainText('a.txt');
    await mode('raw').click();
    await expect(body.locator('.view-lines')).toContainText('"ok": true');
    expect(await violations(page)).toEqual([]);
  });

  test('the same file is chosen again after it was removed', async ({ page }, testInfo) => {
    const file = testInfo.outputPath('blob.bin');
    mkdirSync(dirname(file), { recursive: true });
    writeFileSync(file, Buffer.from([1, 2, 3]));
    await openTabs(page, [{ name: 'New Request', method: 'POST', url: 'https://example.com/upload' }]);
    const editor = new RequestPane(page);
    await editor.section('Body').click();
    const body = page.locator('app-body-editor');
    await body.getByRole('group', { name: 'Body type' }).getByRole('button', { name: 'binary', exact: true }).click();
    for (let round = 0; round < 2; round++) {
      await body.locator('input[type=file]').setInputFiles(file);
      await expect(body.getByText('blob.bin'), `choice ${round + 1}`).toBeVisible();
      await body.getByRole('button', { name: 'Remove file' }).click();
      await expect(body.getByText('Select file')).toBeVisible();
    }
  });

  test('tabs keep their own state across switches and reloads', async ({ page }) => {
    await openTabs(page, [
      { id: 'a', name: 'New Request' },
      { id: 'b', name: 'Second' },
    ]);
    const editor = new RequestPane(page);
    await editor.typeUrl('https://a.example/one');
    await editor.urlBar.getByRole('button', { name: /^Method:/ }).click();
    await editor.urlBar.getByRole('option', { name: 'PUT' }).click();
    await editor.section('Headers').click();
    await editor.request.getByRole('button', { name: 'Add header' }).click();
    await editor.typeInCell('Headers', 0, 'Key', 'X-One');

    await editor.tab('Second').click();
    await expect(editor.urlDisplay).toHaveText('Enter request URL');
    await expect(editor.section('Params')).toHaveAttribute('aria-selected', 'true');
    await editor.typeUrl('https://b.example/two');

    // The name the tab was given stays; the other tab's title follows its URL.
    await editor.tab('https://a.example/one').click();
    await expect(editor.tab('Second')).toBeVisible();
    await expect(editor.urlBar.getByRole('button', { name: 'Method: PUT' })).toBeVisible();
    await expect(editor.section('Headers')).toHaveAttribute('aria-selected', 'true');
    await expect.poll(() => editor.rows('Headers')).toEqual([['X-One', '', true]]);

    await page.reload();
    await expect(editor.urlDisplay).toHaveText('https://a.example/one');
    await expect(editor.section('Headers')).toHaveAttribute('aria-selected', 'true');
    await editor.tab('Second').click();
    await expect(editor.urlDisplay).toHaveText('https://b.example/two');
    await expect(editor.urlBar.getByRole('button', { name: 'Method: GET' })).toBeVisible();
  });

  test('Ctrl+Z in the URL field restores each tab’s own text', async ({ page }) => {
    await openTabs(page, [
      { id: 'a', name: 'New Request' },
      { id: 'b', name: 'New Request' },
    ]);
    const editor = new RequestPane(page);
    await editor.typeUrl('https://h/ab');
    await editor.page.locator('app-tab-item').nth(1).click();
    await editor.typeUrl('https://h/xy');
    await editor.page.locator('app-tab-item').nth(0).click();
    await editor.urlDisplay.click();
    await expect(editor.urlInput).toBeFocused();
    await page.keyboard.press('Control+z');
    await expect(editor.urlInput).toHaveValue('https://h/a');
    await page.keyboard.press('Control+y');
    await expect(editor.urlInput).toHaveValue('https://h/ab');
  });
});
