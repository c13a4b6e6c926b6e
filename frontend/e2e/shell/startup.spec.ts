import { expect, collectionLoads, openApp, test } from '../fixtures';
import { activeEnvironment, kv, setGlobals } from '../response/workspace';
import { typeCell } from '../workspace/editors';

test.describe('start-up screen', () => {
  test.use({ startBackend: false });

  test('stays while the service is down and goes when it comes up', async ({ page, backend }) => {
    const loads = collectionLoads(page);
    await page.goto('/');
    await expect(page).toHaveTitle('quillon');
    const screen = page.getByTestId('startup-screen');
    await expect(screen).toBeVisible();
    await expect(screen.getByText('quillon')).toBeVisible();

    // Two retry periods of the collections load pass without an answer.
    await expect.poll(() => loads.count).toBeGreaterThanOrEqual(3);
    await expect(screen).toBeVisible();

    await backend.start();
    await expect(screen).toBeHidden();
    await expect(page.getByRole('navigation', { name: 'Activity bar' })).toBeVisible();
    await expect(page.locator('app-tab-item')).toHaveCount(1);
  });

  test('loads environments and global variables once the service is up, so a saved global keeps the others', async ({ page, backend }) => {
    await backend.start();
    await setGlobals(backend, [kv('one', '1'), kv('two', '2')]);
    await activeEnvironment(backend, 'Dev', [kv('host', 'dev.example')]);
    await backend.stop();

    const loads = collectionLoads(page);
    await page.goto('/');
    // The first start-up loads have failed and are waiting for their retry.
    await expect.poll(() => loads.count).toBeGreaterThanOrEqual(2);
    await backend.start();
    await expect(page.getByTestId('startup-screen')).toBeHidden();

    await page.getByRole('navigation', { name: 'Activity bar' }).getByRole('button', { name: 'Global variables', exact: true }).click();
    await expect(page.locator('app-globals-panel').getByRole('button', { name: /Active environment/ })).toContainText('Dev');
    const editor = page.locator('app-global-variables-editor');
    const table = editor.getByRole('table', { name: 'Variables' });
    await expect(table.locator('.kv-row')).toHaveCount(2);
    await editor.getByRole('button', { name: 'Add variable' }).click();
    await typeCell(table, 2, 'Key', 'three');
    await page.keyboard.press('Control+s');
    await expect(editor.getByRole('button', { name: 'Saved' })).toBeVisible();
    const stored = JSON.parse(await backend.call<string>('GET', '/settings/global-variables')) as { key: string }[];
    expect(stored.map((r) => r.key)).toEqual(['one', 'two', 'three']);
  });
});

test('a plain browser shows the frame without window buttons', async ({ page }) => {
  await openApp(page);
  await expect(page.locator('header img[alt="quillon"]')).toBeVisible();
  await expect(page.locator('header .tb-title')).toHaveText('quillon');
  await expect(page.getByRole('button', { name: 'New request' })).toBeVisible();
  await expect(page.getByRole('button', { name: 'Minimize' })).toHaveCount(0);
  await expect(page.getByRole('button', { name: 'Close', exact: true })).toHaveCount(0);
});
