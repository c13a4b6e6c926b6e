import type { Locator, Page } from '@playwright/test';
import { type Backend, expect, openApp, settle, test } from '../fixtures';
import { Httpbin } from '../response/peers';
import { ResponsePane, createCollection, createRequest, kv, openWithTabs, setGlobals } from '../response/workspace';
import { collectionEditor, openCollectionSettings, typeCell } from './editors';

interface EnvironmentDto {
  id: string;
  name: string;
  isActive: boolean;
  variablesJson: string;
}

const envVars = (...pairs: [string, string][]) => JSON.stringify(pairs.map(([key, value]) => kv(key, value)));

async function makeEnv(backend: Backend, name: string, ...pairs: [string, string][]): Promise<EnvironmentDto> {
  return backend.call<EnvironmentDto>('POST', '/environments', { name, isActive: false, variablesJson: envVars(...pairs) });
}

async function storedEnvs(backend: Backend): Promise<EnvironmentDto[]> {
  return backend.call<EnvironmentDto[]>('GET', '/environments');
}

function rail(page: Page, name: 'Collections' | 'Environments' | 'Global variables'): Locator {
  return page.getByRole('navigation', { name: 'Activity bar' }).getByRole('button', { name, exact: true });
}

const envPanel = (page: Page) => page.locator('app-environments-panel');
const envEditor = (page: Page) => page.locator('app-environment-editor');
const envRow = (page: Page, name: string) => envPanel(page).getByRole('listitem').filter({ hasText: name });
const envTable = (page: Page) => envEditor(page).getByRole('table', { name: 'Variables' });
const globalsEditor = (page: Page) => page.locator('app-global-variables-editor');
const globalsTable = (page: Page) => globalsEditor(page).getByRole('table', { name: 'Variables' });

test.describe('environments', () => {
  for (const [existing, expected] of [
    [['New environment', 'New environment 2'], 'New environment 3'],
    [['New environment 2'], 'New environment'],
  ] as const) {
    test(`with ${existing.join(', ')} the panel creates "${expected}", its name selected`, async ({ page, backend }) => {
      for (const name of existing) await makeEnv(backend, name);
      await openApp(page);
      await rail(page, 'Environments').click();
      await envPanel(page).getByRole('button', { name: 'New environment', exact: true }).click();
      await expect(envPanel(page).getByRole('button', { name: expected, exact: false }).first()).toBeVisible();
      const nameField = envEditor(page).getByLabel('Environment name');
      await expect(nameField).toHaveValue(expected);
      await expect.poll(() => nameField.evaluate((el: HTMLInputElement) => el.selectionEnd! - el.selectionStart!)).toBe(expected.length);
      expect((await storedEnvs(backend)).map((e) => e.name)).toContain(expected);
    });
  }

  test('drafts survive switching environments and leaving the view; spaces-only names cannot be saved', async ({ page, backend }) => {
    await makeEnv(backend, 'Alpha', ['host', 'a.example']);
    await makeEnv(backend, 'Beta', ['host', 'b.example']);
    await openApp(page);
    await rail(page, 'Environments').click();
    await envRow(page, 'Alpha').getByRole('button').first().click();
    await typeCell(envTable(page), 0, 'Value', 'edited.example');
    await expect(envRow(page, 'Alpha').getByTitle('Unsaved changes')).toBeVisible();

    await envRow(page, 'Beta').getByRole('button').first().click();
    await expect(envEditor(page).getByLabel('Environment name')).toHaveValue('Beta');
    await rail(page, 'Global variables').click();
    await rail(page, 'Environments').click();
    await envRow(page, 'Alpha').getByRole('button').first().click();
    await expect(envTable(page).getByRole('row').nth(1)).toContainText('edited.example');
    const save = envEditor(page).getByRole('button', { name: /Save/ });
    await expect(save).toBeEnabled();

    await envEditor(page).getByLabel('Environment name').fill('   ');
    await expect(save).toBeDisabled();
    const puts: string[] = [];
    page.on('request', (r) => r.method() === 'PUT' && puts.push(r.url()));
    await page.keyboard.press('Control+s');
    await settle(page);
    expect(puts).toEqual([]);
  });

  test('save re-sorts the list, shows "Saved" for a while, and keeps a duplicate name allowed', async ({ page, backend }) => {
    await makeEnv(backend, 'Alpha');
    await makeEnv(backend, 'Beta');
    await openApp(page);
    await rail(page, 'Environments').click();
    await envRow(page, 'Alpha').getByRole('button').first().click();
    await envEditor(page).getByLabel('Environment name').fill('Zulu');
    await page.keyboard.press('Control+S');
    await expect(envEditor(page).getByRole('button', { name: 'Saved' })).toBeVisible();
    await expect(envPanel(page).getByRole('listitem')).toHaveText([/Beta/, /Zulu/]);
    await expect(envEditor(page).getByRole('button', { name: 'Saved' })).toHaveCount(0, { timeout: 6000 });
    expect((await storedEnvs(backend)).map((e) => e.name).sort()).toEqual(['Beta', 'Zulu']);

    await envEditor(page).getByLabel('Environment name').fill('Beta');
    await envEditor(page).getByRole('button', { name: /Save/ }).click();
    await expect(envEditor(page).getByRole('button', { name: 'Saved' })).toBeVisible();
    expect((await storedEnvs(backend)).map((e) => e.name)).toEqual(['Beta', 'Beta']);
  });

  test('the environment shown by fallback stays shown across a save that re-sorts the list', async ({ page, backend }) => {
    await makeEnv(backend, 'Alpha');
    await makeEnv(backend, 'Beta');
    await openApp(page);
    await rail(page, 'Environments').click();
    // none active and none chosen: the first one shows
    const name = envEditor(page).getByLabel('Environment name');
    await expect(name).toHaveValue('Alpha');
    await name.fill('Zulu');
    await page.keyboard.press('Control+S');
    await expect(envEditor(page).getByRole('button', { name: 'Saved' })).toBeVisible();
    await expect(envPanel(page).getByRole('listitem')).toHaveText([/Beta/, /Zulu/]);
    await expect(name).toHaveValue('Zulu');
    await expect(envRow(page, 'Zulu').locator('[aria-current="true"]')).toHaveCount(1);
    await expect(envRow(page, 'Beta').locator('[aria-current="true"]')).toHaveCount(0);
  });

  test('delete asks for a second click, which times out after three seconds', async ({ page, backend }) => {
    await makeEnv(backend, 'Alpha');
    await makeEnv(backend, 'Beta');
    await openApp(page);
    await rail(page, 'Environments').click();
    await envRow(page, 'Beta').getByRole('button').first().click();
    const del = envEditor(page).getByRole('button', { name: /delete/i });
    await del.click();
    await expect(del).toHaveText('Click again to delete');
    await expect(del).toHaveText('Delete', { timeout: 8000 });
    expect(await storedEnvs(backend)).toHaveLength(2);

    await del.click();
    await del.click();
    await expect(envEditor(page).getByLabel('Environment name')).toHaveValue('Alpha');
    expect((await storedEnvs(backend)).map((e) => e.name)).toEqual(['Alpha']);
  });

  test('activation and deactivation reach the service', async ({ page, backend }) => {
    await makeEnv(backend, 'Alpha');
    await makeEnv(backend, 'Beta');
    const active = async () => (await storedEnvs(backend)).filter((e) => e.isActive).map((e) => e.name);
    await openApp(page);
    await rail(page, 'Environments').click();
    await envPanel(page).getByRole('button', { name: 'Activate Alpha' }).click();
    await expect(envPanel(page).getByRole('button', { name: 'Deactivate Alpha' })).toHaveAttribute('aria-pressed', 'true');
    expect(await active()).toEqual(['Alpha']);

    await envRow(page, 'Beta').getByRole('button').first().click();
    await envEditor(page).getByRole('button', { name: 'Set active' }).click();
    await expect(envEditor(page).getByText('Active', { exact: true })).toBeVisible();
    expect(await active()).toEqual(['Beta']);

    await envEditor(page).getByRole('button', { name: 'Deactivate' }).click();
    await expect(envEditor(page).getByRole('button', { name: 'Set active' })).toBeVisible();
    expect(await active()).toEqual([]);
  });

  test('"Manage environments" in the status bar leads to the panel', async ({ page, backend }) => {
    await makeEnv(backend, 'Alpha');
    await openApp(page);
    await page.getByTitle('Switch environment').click();
    await page.getByRole('menuitem', { name: 'Manage environments' }).click();
    await expect(envPanel(page)).toBeVisible();
    await expect(envEditor(page).getByLabel('Environment name')).toHaveValue('Alpha');
  });
});

test.describe('global variables', () => {
  test('a draft survives a view switch; the panel counts; "None active" leads to environments', async ({ page, backend }) => {
    await setGlobals(backend, [kv('one', '1'), kv('off', 'x', false)]);
    await openApp(page);
    await rail(page, 'Global variables').click();
    const count = page.getByTestId('globals-count');
    await expect(count).toHaveText('1 variable · editing here');
    await typeCell(globalsTable(page), 0, 'Key', '');
    await rail(page, 'Collections').click();
    await rail(page, 'Global variables').click();
    await expect(globalsTable(page).getByRole('row').nth(1).locator('.vi-ph').first()).toHaveText('Key');
    await expect(globalsEditor(page).getByRole('button', { name: /Save/ })).toBeEnabled();
    await globalsEditor(page).getByRole('button', { name: /Save/ }).click();
    // The count follows the list at once; the stored list only once the save has answered.
    await expect(count).toHaveText('0 variables · editing here');
    await expect(globalsEditor(page).getByRole('button', { name: 'Saved' })).toBeVisible();
    expect(await backend.call('GET', '/settings/global-variables')).toContain('"key":""');

    const first = page.locator('app-globals-panel').getByRole('button', { name: /Active environment/ });
    await expect(first).toContainText('None active');
    await first.click();
    await expect(envPanel(page)).toBeVisible();
  });
});

test.describe('precedence on the wire', () => {
  const httpbin = new Httpbin();
  test.beforeAll(() => httpbin.start());
  test.afterAll(() => httpbin.stop());

  test('environment over collection over globals, after editing all three in the UI', async ({ page, backend }) => {
    const env = await makeEnv(backend, 'Dev', ['shared', 'stale']);
    await backend.call('POST', `/environments/${env.id}/activate`, {});
    const collectionId = await createCollection(backend, 'API', { variables: [kv('shared', 'stale'), kv('chain', 'stale')] });
    const requestId = await createRequest(backend, collectionId, 'echo', `${httpbin.base}/anything`);
    await openWithTabs(page, [
      {
        name: 'echo',
        url: `${httpbin.base}/anything?a={{shared}}&b={{chain}}&c={{globalOnly}}`,
        requestId,
        collectionId,
      },
    ]);

    await openCollectionSettings(page, 'API');
    await collectionEditor(page).getByRole('tab', { name: 'Variables' }).click();
    const collectionVars = collectionEditor(page).locator('.ce-body').getByRole('table', { name: 'Variables' });
    await typeCell(collectionVars, 0, 'Value', 'collection');
    await typeCell(collectionVars, 1, 'Value', 'collection');
    await page.keyboard.press('Control+s');
    await expect(collectionEditor(page).locator('.frame-head').getByRole('button', { name: 'Saved' })).toBeVisible();

    await rail(page, 'Environments').click();
    await typeCell(envTable(page), 0, 'Value', 'env');
    await page.keyboard.press('Control+s');
    await expect(envEditor(page).getByRole('button', { name: 'Saved' })).toBeVisible();

    await rail(page, 'Global variables').click();
    await globalsEditor(page).getByRole('button', { name: 'Add variable' }).click();
    await typeCell(globalsTable(page), 0, 'Key', 'globalOnly');
    await typeCell(globalsTable(page), 0, 'Value', 'G');
    await globalsEditor(page).getByRole('button', { name: 'Add variable' }).click();
    await typeCell(globalsTable(page), 1, 'Key', 'chain');
    await typeCell(globalsTable(page), 1, 'Value', 'global');
    await globalsEditor(page).getByRole('button', { name: 'Add variable' }).click();
    await typeCell(globalsTable(page), 2, 'Key', 'shared');
    await typeCell(globalsTable(page), 2, 'Value', 'global');
    await page.keyboard.press('Control+s');
    await expect(globalsEditor(page).getByRole('button', { name: 'Saved' })).toBeVisible();

    await page.locator('.req-tab').first().click();
    const pane = new ResponsePane(page);
    const proxied = await (await pane.send()).json();
    expect(JSON.parse(proxied.body).args).toEqual({ a: 'env', b: 'collection', c: 'G' });
  });
});
