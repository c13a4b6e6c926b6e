import type { Route } from '@playwright/test';
import { expect, openApp, test } from '../fixtures';
import { RequestPane } from '../request/editor';
import { activeEnvironment, createCollection, createRequest, kv, setGlobals } from '../response/workspace';
import { collectionEditor, openCollectionSettings } from './editors';
import { Sidebar } from './sidebar';

type Dto = Record<string, unknown>;

/** A row list as a database written by hand or by an older build may hold it: with rows nobody can read. */
const spoiled = (text: unknown) => JSON.stringify([null, ...JSON.parse(String(text || '[]')), { value: 'no key' }, 7]);
const spoilRequest = (r: Dto) => ({ ...r, headersJson: spoiled(r['headersJson']), queryParamsJson: spoiled(r['queryParamsJson']) });

/** The real service's answers, each stored row list given unreadable rows on the way to the page. */
async function spoilStoredRows(route: Route): Promise<void> {
  const response = await route.fetch();
  const path = new URL(route.request().url()).pathname;
  if (route.request().method() !== 'GET' || !response.ok()) return route.fulfill({ response });
  const body = await response.json();
  let json: unknown;
  if (path === '/api/settings/global-variables') json = spoiled(body);
  else if (path === '/api/environments') json = (body as Dto[]).map((e) => ({ ...e, variablesJson: spoiled(e['variablesJson']) }));
  else if (path === '/api/requests') json = (body as Dto[]).map(spoilRequest);
  else if (path === '/api/collections') {
    json = (body as Dto[]).map((c) => ({
      ...c,
      headersJson: spoiled(c['headersJson']),
      queryParamsJson: spoiled(c['queryParamsJson']),
      variablesJson: spoiled(c['variablesJson']),
      requests: ((c['requests'] as Dto[] | null) ?? []).map(spoilRequest),
    }));
  } else return route.fulfill({ response });
  await route.fulfill({ response, json });
}

test('stored rows the page cannot read are left out, and every view still shows the readable ones', async ({ page, backend }) => {
  const collectionId = await createCollection(backend, 'API', { headers: [kv('X-Team', 'core')], variables: [kv('base', 'v1')] });
  await createRequest(backend, collectionId, 'echo', 'http://127.0.0.1:9/echo');
  await activeEnvironment(backend, 'Dev', [kv('host', 'dev.example')]);
  await setGlobals(backend, [kv('region', 'eu')]);
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.route('http://localhost:5555/api/**', spoilStoredRows);

  await openApp(page);
  const pane = new RequestPane(page);
  await expect(pane.urlBar).toBeVisible();

  const sidebar = new Sidebar(page);
  await sidebar.collection('API').click();
  await sidebar.request('echo').click();
  await expect(pane.urlDisplay).toContainText('http://127.0.0.1:9/echo');
  await pane.section('Headers').click();
  await expect(pane.table('Headers').locator('.kv-row')).toHaveCount(0);

  await openCollectionSettings(page, 'API');
  await expect(collectionEditor(page).locator('.ce-body .kv-row')).toHaveCount(1);
  await expect(collectionEditor(page).getByLabel('Enable X-Team')).toBeVisible();

  const rail = page.getByRole('navigation', { name: 'Activity bar' });
  await rail.getByRole('button', { name: 'Environments', exact: true }).click();
  await expect(page.locator('app-environment-editor').getByRole('table', { name: 'Variables' }).locator('.kv-row')).toHaveCount(1);
  await rail.getByRole('button', { name: 'Global variables', exact: true }).click();
  await expect(page.locator('app-global-variables-editor').getByRole('table', { name: 'Variables' }).locator('.kv-row')).toHaveCount(1);
  expect(errors).toEqual([]);
});
