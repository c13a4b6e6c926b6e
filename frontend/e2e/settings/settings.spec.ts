import type { Page } from '@playwright/test';
import { API, expect, openApp, readStorage, test } from '../fixtures';
import { ResponsePane, openWithTabs } from '../response/workspace';

const openSettings = async (page: Page) => {
  await page.getByRole('button', { name: 'Settings' }).click();
  const dialog = page.getByRole('dialog', { name: 'Settings' });
  await expect(dialog).toBeVisible();
  return dialog;
};

const stored = async (page: Page) => JSON.parse((await readStorage(page, 'quillon_settings')) ?? '{}') as Record<string, unknown>;

test.describe('settings in a browser', () => {
  test('every setting changes at once and survives a reload; no footer without the host', async ({ page }) => {
    await openApp(page);
    let dialog = await openSettings(page);
    await expect(dialog.getByText('Check for updates')).toHaveCount(0);
    await expect(dialog.getByText(/quillon v/)).toHaveCount(0);

    await dialog.getByLabel('HTTP version').selectOption('HTTP/2');
    for (const [name, value] of [
      ['Request timeout in ms', '1500'],
      ['Max response size in MB', '0'],
      ['Max display size in MB', '0'],
      ['Max diff size in MB', '7'],
    ]) {
      await dialog.getByRole('spinbutton', { name }).fill(value);
    }
    for (const name of [
      'SSL certificate verification',
      'Send no-cache header',
      'Large file optimizations',
      'Always ask when closing unsaved tabs',
      'Show pinned tabs in a separate row',
    ]) {
      await dialog.getByRole('switch', { name }).click();
    }
    await dialog.getByRole('button', { name: 'Dark' }).click();
    await dialog.getByRole('button', { name: 'Wrap' }).click();

    // At once: the theme and the tab strip follow without a reload.
    await expect(page.locator('html')).toHaveClass(/dark/);
    await expect(page.locator('.req-tabs-row').first()).toHaveClass(/req-tabs-row-wrap/);
    const expected = {
      httpVersion: 'HTTP/2',
      requestTimeoutMs: 1500,
      maxResponseSizeMb: 0,
      maxDisplaySizeMb: 1, // clamped to its lower bound
      maxDiffSizeMb: 7,
      sslVerification: false,
      sendNoCacheHeader: false,
      largeFileOptimizations: false,
      alwaysAskBeforeClosingUnsavedTabs: true,
      pinnedTabsRow: true,
      theme: 'dark',
      tabScrollMode: 'wrap',
    };
    expect(await stored(page)).toMatchObject(expected);

    await page.reload();
    await expect(page.getByTestId('startup-screen')).toBeHidden();
    await expect(page.locator('html')).toHaveClass(/dark/);
    dialog = await openSettings(page);
    await expect(dialog.getByLabel('HTTP version')).toHaveValue('HTTP/2');
    await expect(dialog.getByRole('spinbutton', { name: 'Max display size in MB' })).toHaveValue('1');
    await expect(dialog.getByRole('switch', { name: 'SSL certificate verification' })).toHaveAttribute('aria-checked', 'false');
    await expect(dialog.getByRole('switch', { name: 'Show pinned tabs in a separate row' })).toHaveText('ON');
    await expect(dialog.getByRole('button', { name: 'Wrap' })).toHaveClass(/active/);
  });

  test('the request settings go with the next send without a reload, and a display size of 0 still shows the body', async ({ page }) => {
    await openWithTabs(page, [{ url: `${API}/collections` }]);
    const dialog = await openSettings(page);
    await dialog.getByLabel('HTTP version').selectOption('HTTP/2');
    await dialog.getByRole('spinbutton', { name: 'Request timeout in ms' }).fill('4000');
    await dialog.getByRole('spinbutton', { name: 'Max response size in MB' }).fill('0');
    await dialog.getByRole('spinbutton', { name: 'Max display size in MB' }).fill('0');
    await dialog.getByRole('switch', { name: 'SSL certificate verification' }).click();
    await dialog.getByRole('switch', { name: 'Send no-cache header' }).click();
    await dialog.getByRole('button', { name: 'Close' }).click();

    const pane = new ResponsePane(page);
    const posted = page.waitForRequest((r) => r.url().endsWith('/api/proxy/send'));
    await pane.send();
    expect((await posted).postDataJSON()).toMatchObject({
      httpVersion: 'HTTP/2',
      timeoutMs: 4000,
      maxResponseSizeMb: 0,
      maxDisplaySizeMb: 1,
      sslVerification: false,
      sendNoCacheHeader: false,
    });
    await expect(pane.status).toHaveText(/^200 /);
    await pane.waitForBody('[]');
    await expect(page.getByTestId('response-truncated')).toHaveCount(0);
  });

  test('a cleared number field keeps its value; a negative one stores the lower bound', async ({ page }) => {
    await openApp(page);
    const dialog = await openSettings(page);
    const field = dialog.getByRole('spinbutton', { name: 'Max response size in MB' });
    await field.fill('');
    await field.blur();
    await expect(field).toHaveValue('50');
    await field.fill('-4');
    await field.blur();
    await expect(field).toHaveValue('0');
    expect((await stored(page))['maxResponseSizeMb']).toBe(0);
  });

  test('"System" follows the emulated colour scheme', async ({ page }) => {
    await page.emulateMedia({ colorScheme: 'light' });
    await openApp(page);
    const dialog = await openSettings(page);
    await dialog.getByRole('button', { name: 'Dark' }).click();
    await dialog.getByRole('button', { name: 'System' }).click();
    await expect(page.locator('html')).not.toHaveClass(/dark/);
    await page.emulateMedia({ colorScheme: 'dark' });
    await expect(page.locator('html')).toHaveClass(/dark/);
    await page.emulateMedia({ colorScheme: 'light' });
    await expect(page.locator('html')).not.toHaveClass(/dark/);
  });

  test('closes by the backdrop and the close button, not by Escape or a click inside', async ({ page }) => {
    await openApp(page);
    let dialog = await openSettings(page);
    await dialog.getByText('Appearance').click();
    await page.keyboard.press('Escape');
    await expect(dialog).toBeVisible();
    await page.locator('.app-dialog-backdrop').click({ position: { x: 5, y: 5 } });
    await expect(dialog).toBeHidden();
    dialog = await openSettings(page);
    await dialog.getByRole('button', { name: 'Close' }).click();
    await expect(dialog).toBeHidden();
  });
});

interface UpdaterScript {
  /** The versions successive checks offer; null for none, 'fail' for an error. */
  checks: (string | null | 'fail')[];
  /** The install's rejection text, or null for a call that returns. */
  installError: string | null;
}

/** A page bridge whose updater answers from the script, recording every call. */
async function installUpdaterBridge(page: Page, script: UpdaterScript): Promise<void> {
  await page.addInitScript((s) => {
    const w = window as unknown as Record<string, unknown>;
    const calls: { cmd: string; args: unknown }[] = [];
    let checks = 0;
    let nextCallback = 1;
    w['__calls'] = calls;
    w['__SHELL_INTERNALS__'] = {
      metadata: { currentWindow: { label: 'main' } },
      transformCallback: () => nextCallback++,
      invoke(cmd: string, args: unknown) {
        calls.push({ cmd, args });
        switch (cmd) {
          case 'plugin:window|is_maximized':
            return Promise.resolve(false);
          case 'plugin:app|version':
            return Promise.resolve('0.1.2082');
          case 'plugin:updater|check': {
            const v = s.checks[Math.min(checks++, s.checks.length - 1)];
            if (v === 'fail') return Promise.reject('could not fetch the update manifest: timed out');
            return Promise.resolve(
              v === null ? null : { rid: checks, currentVersion: '0.1.2082', version: v, date: null, body: null, rawJson: {} },
            );
          }
          case 'plugin:updater|download_and_install':
            return s.installError ? Promise.reject(s.installError) : Promise.resolve(null);
          default:
            return Promise.resolve(null);
        }
      },
    };
  }, script);
}

const calls = (page: Page) =>
  page.evaluate(() =>
    (window as unknown as { __calls: { cmd: string; args: unknown }[] }).__calls.filter(
      (c) => !c.cmd.startsWith('plugin:window') && !c.cmd.startsWith('plugin:event') && c.cmd !== 'show_main_window',
    ),
  );

test.describe('updates under the desktop host', () => {
  test('the start-up check offers the update, asking without caches', async ({ page }) => {
    await installUpdaterBridge(page, { checks: ['0.2.0'], installError: null });
    await openApp(page);
    const banner = page.getByTestId('update-banner');
    await expect(banner).toHaveText(/Version 0\.2\.0 is available/);
    expect((await calls(page))[0]).toEqual({
      cmd: 'plugin:updater|check',
      args: {
        headers: [
          ['Cache-Control', 'no-cache'],
          ['Pragma', 'no-cache'],
        ],
      },
    });
  });

  test('a later manual check replaces the offer, and one with none removes the banner', async ({ page }) => {
    await installUpdaterBridge(page, { checks: ['0.2.0', '0.3.0', null], installError: null });
    await openApp(page);
    const banner = page.getByTestId('update-banner');
    await expect(banner).toContainText('Version 0.2.0 is available');
    const dialog = await openSettings(page);
    await expect(dialog.getByText('quillon v0.1.2082')).toBeVisible();
    await dialog.getByRole('button', { name: 'Check for updates' }).click();
    await expect(dialog.getByText('Update available')).toBeVisible();
    await expect(banner).toContainText('Version 0.3.0 is available');
    await dialog.getByRole('button', { name: 'Check for updates' }).click();
    await expect(dialog.getByText('Up to date')).toBeVisible();
    await expect(banner).toHaveCount(0);
  });

  test('a failed start-up check shows nothing, and a failed manual check no status', async ({ page }) => {
    await installUpdaterBridge(page, { checks: ['fail'], installError: null });
    await openApp(page);
    const dialog = await openSettings(page);
    await dialog.getByRole('button', { name: 'Check for updates' }).click();
    await expect(dialog.getByRole('button', { name: 'Check for updates' })).toBeEnabled();
    await expect(dialog.getByText(/Up to date|Update available/)).toHaveCount(0);
    await expect(page.getByTestId('update-banner')).toHaveCount(0);
  });

  test('install stops the service first; a failure shows the host text and keeps the button disabled', async ({ page }) => {
    await installUpdaterBridge(page, { checks: ['0.2.0'], installError: 'the update signature does not verify' });
    await openApp(page);
    const button = page.getByRole('button', { name: 'Install & Restart' });
    await button.click();
    const banner = page.getByTestId('update-banner');
    await expect(banner).toHaveClass(/update-banner-error/);
    await expect(banner).toContainText(' Update failed: the update signature does not verify (restart quillon to continue)');
    await expect(button).toBeDisabled();
    const sent = (await calls(page)).map((c) => c.cmd);
    expect(sent.slice(1)).toEqual(['stop_backend', 'plugin:updater|download_and_install']);
  });

  test('an install that returns says to restart', async ({ page }) => {
    await installUpdaterBridge(page, { checks: ['0.2.0'], installError: null });
    await openApp(page);
    await page.getByRole('button', { name: 'Install & Restart' }).click();
    await expect(page.getByTestId('update-banner')).toContainText('Version 0.2.0 is installed: restart quillon to use it');
    await expect(page.getByRole('button', { name: 'Install & Restart' })).toBeDisabled();
  });
});
