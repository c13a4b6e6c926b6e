import { expect, openApp, seedStorage, test } from '../fixtures';

interface EnvironmentDto {
  id: string;
  name: string;
  isActive: boolean;
}

const vars = (...keys: string[]) => JSON.stringify(keys.map((key) => ({ key, value: 'x', enabled: true })));

test.describe('status bar', () => {
  test('the environment switch activates and deactivates through the service', async ({ page, backend }) => {
    const local = await backend.call<EnvironmentDto>('POST', '/environments', {
      name: 'Local',
      isActive: false,
      variablesJson: vars('host', 'token'),
    });
    await backend.call('POST', '/environments', { name: 'Production', isActive: false, variablesJson: vars('host') });
    const active = async () => (await backend.call<EnvironmentDto[]>('GET', '/environments')).filter((e) => e.isActive).map((e) => e.name);

    await openApp(page);
    const switcher = page.getByTitle('Switch environment');
    await expect(switcher).toHaveText(/No environment/);
    await switcher.click();
    const menu = page.getByRole('menu', { name: 'Environments' });
    await expect(menu.getByRole('menuitemradio')).toHaveText([/No environment/, /Local\s*2 vars/, /Production\s*1 var/]);
    await menu.getByRole('menuitemradio', { name: /Local/ }).click();
    await expect(menu).toHaveCount(0);
    await expect(switcher).toHaveText(/Local/);
    await expect(page.getByTitle('Edit environment variables')).toHaveText('2 variables');
    await expect.poll(active).toEqual(['Local']);

    // The service's answer is what the next start shows.
    await page.reload();
    await expect(page.getByTitle('Switch environment')).toHaveText(/Local/);
    expect(local.id).toBeTruthy();

    await page.getByTitle('Switch environment').click();
    await expect(menu.getByRole('menuitemradio', { name: /Local/ })).toHaveAttribute('aria-checked', 'true');
    await menu.getByRole('menuitemradio', { name: /No environment/ }).click();
    await expect(page.getByTitle('Switch environment')).toHaveText(/No environment/);
    await expect(page.getByTitle('Edit environment variables')).toHaveCount(0);
    await expect.poll(active).toEqual([]);
  });

  test('"Manage environments" opens the sidebar on the environments panel', async ({ page }) => {
    await seedStorage(page, { quillon_layout: { sidebarOpen: false } });
    await openApp(page);
    await page.getByTitle('Switch environment').click();
    await page.getByRole('menuitem', { name: 'Manage environments' }).click();
    await expect(page.getByRole('button', { name: 'Environments', exact: true })).toHaveAttribute('aria-current', 'page');
    await expect(page.locator('aside')).not.toHaveClass(/sidebar-collapsed/);
  });

  test('shows the settings it reflects and switches the request layout', async ({ page }) => {
    await seedStorage(page, { quillon_settings: { httpVersion: 'HTTP/2', sslVerification: false } });
    await openApp(page);
    await expect(page.getByTitle('HTTP version (Settings)')).toHaveText('HTTP/2');
    await expect(page.getByTitle('SSL certificate verification is off (Settings)')).toHaveText(/SSL verification off/);
    const layout = page.getByTitle('Request and response side by side. Click to stack them.');
    await expect(layout).toHaveText(/Side by side/);
    await layout.click();
    await expect(page.getByTitle('Request above response. Click to place them side by side.')).toHaveText(/Stacked/);
    const stored = () => page.evaluate(() => JSON.parse(localStorage.getItem('quillon_settings')!).requestLayout);
    await expect.poll(stored).toBe('stacked');

    await page.getByTitle('Toggle console (Ctrl+`)').click();
    await expect(page.getByRole('button', { name: 'Console' }).first()).toHaveClass(/rail-console-on/);
  });
});
