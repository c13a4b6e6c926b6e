import type { Page } from '@playwright/test';
import { expect, collectionLoads, openApp, test } from '../fixtures';
import { activeEnvironment, kv, setGlobals } from '../response/workspace';

interface BridgeOptions {
  /** Reject the maximised-state query, as a host without the grant would. */
  failIsMaximized?: boolean;
}

/** A stand-in for the desktop host's page bridge, in place before the page's scripts run. */
async function installBridge(page: Page, options: BridgeOptions = {}): Promise<void> {
  await page.addInitScript((opts) => {
    const w = window as unknown as Record<string, unknown>;
    const calls: { cmd: string; args: unknown }[] = [];
    const callbacks = new Map<number, (data: unknown) => void>();
    w['__calls'] = calls;
    w['__maximized'] = false;
    const events = new Map<number, string>();
    w['__fireResize'] = () => callbacks.forEach((fn) => fn({ event: 'shell://resize', payload: { width: 1, height: 1 } }));
    w['__fire'] = (event: string) => callbacks.forEach((fn, id) => events.get(id) === event && fn({ event, payload: null }));
    w['__SHELL_INTERNALS__'] = {
      metadata: { currentWindow: { label: 'main' } },
      transformCallback(fn: (data: unknown) => void) {
        callbacks.set(callbacks.size + 1, fn);
        return callbacks.size;
      },
      invoke(cmd: string, args: unknown) {
        calls.push({ cmd, args });
        if (cmd === 'plugin:event|listen') {
          const { event, handler } = args as { event: string; handler: number };
          events.set(handler, event);
        }
        if (cmd === 'plugin:window|is_maximized') {
          return opts.failIsMaximized
            ? Promise.reject('Command plugin:window|is_maximized not allowed by ACL')
            : Promise.resolve(w['__maximized']);
        }
        return Promise.resolve(null);
      },
    };
  }, options);
}

const calls = (page: Page) => page.evaluate(() => (window as unknown as { __calls: { cmd: string }[] }).__calls.map((c) => c.cmd));
const reveals = async (page: Page) => (await calls(page)).filter((c) => c === 'show_main_window').length;

test.describe('under the desktop host', () => {
  test.describe('with the service down at first', () => {
    test.use({ startBackend: false });

    test('reveals the window once, only after the collections load', async ({ page, backend }) => {
      await installBridge(page);
      const loads = collectionLoads(page);
      await page.goto('/');
      await expect(page.getByRole('button', { name: 'Minimize' })).toBeVisible();
      await expect(page.getByRole('button', { name: 'Maximize' })).toBeVisible();
      await expect(page.getByRole('button', { name: 'Close', exact: true })).toBeVisible();
      // A retry period of the collections load has passed without revealing the window.
      await expect.poll(() => loads.count).toBeGreaterThanOrEqual(2);
      expect(await calls(page)).toEqual([
        'plugin:window|is_maximized',
        'plugin:event|listen',
        'plugin:event|listen',
        'plugin:updater|check',
      ]);

      await backend.start();
      await expect(page.getByTestId('startup-screen')).toBeHidden();
      await expect.poll(() => reveals(page)).toBe(1);
      // A later change of the window's state runs the reveal's check again, and still reveals once.
      const queries = async () => (await calls(page)).filter((c) => c === 'plugin:window|is_maximized').length;
      const before = await queries();
      await page.evaluate(() => (window as unknown as { __fireResize: () => void }).__fireResize());
      await expect.poll(queries).toBeGreaterThan(before);
      expect(await reveals(page)).toBe(1);
    });
  });

  test('reveals the window even when the maximised state cannot be read', async ({ page }) => {
    await installBridge(page, { failIsMaximized: true });
    await openApp(page);
    await expect.poll(() => reveals(page)).toBe(1);
    await expect(page.getByRole('button', { name: 'Maximize' })).toBeVisible();
  });

  test('the window buttons follow the maximised state that each resize reports', async ({ page }) => {
    await installBridge(page);
    await openApp(page);
    await page.evaluate(() => {
      const w = window as unknown as { __maximized: boolean; __fireResize: () => void };
      w.__maximized = true;
      w.__fireResize();
    });
    const restore = page.getByRole('button', { name: 'Restore' });
    await expect(restore).toBeVisible();
    await restore.click();
    await expect.poll(async () => (await calls(page)).at(-1)).toBe('plugin:window|unmaximize');
    await page.getByRole('button', { name: 'Minimize' }).click();
    await expect.poll(async () => (await calls(page)).at(-1)).toBe('plugin:window|minimize');
    await page.getByRole('button', { name: 'Close', exact: true }).click();
    await expect.poll(async () => (await calls(page)).at(-1)).toBe('plugin:window|close');
  });

  test('reloads the environments and the global variables when the host restarted the service', async ({ page, backend }) => {
    await installBridge(page);
    await openApp(page);
    await page.getByRole('navigation', { name: 'Activity bar' }).getByRole('button', { name: 'Global variables', exact: true }).click();
    await expect(page.getByTestId('globals-count')).toContainText('0 variables');
    // Written while the service was away from the page, as a restarted service may hold what the page never read.
    await setGlobals(backend, [kv('late', '1')]);
    await activeEnvironment(backend, 'Dev', []);
    await page.evaluate(() => (window as unknown as { __fire: (event: string) => void }).__fire('backend://restarted'));
    await expect(page.getByTestId('globals-count')).toContainText('1 variable');
    await expect(page.locator('app-globals-panel').getByRole('button', { name: /Active environment/ })).toContainText('Dev');
  });

  test('marks the drag region on the title bar only', async ({ page }) => {
    await installBridge(page);
    await openApp(page);
    for (const selector of ['header', 'header .tb-logo', 'header .tb-title', 'header .tb-tabs', '.req-tabs-row', '.req-tabs-scroll']) {
      await expect(page.locator(selector).first()).toHaveAttribute('data-drag-region', '');
    }
    for (const selector of ['app-tab-item', 'app-tab-bar-actions button', '.tb-window-btn']) {
      await expect(page.locator(selector).first()).not.toHaveAttribute('data-drag-region');
    }
  });
});

test('a plain browser reads no bridge and shows no window buttons', async ({ page }) => {
  await page.addInitScript(() => {
    const w = window as unknown as Record<string, unknown>;
    w['__bridgeReads'] = 0;
    Object.defineProperty(window, '__SHELL_INTERNALS__', {
      get: () => {
        (w['__bridgeReads'] as number)++;
        return undefined;
      },
    });
  });
  await openApp(page);
  expect(await page.evaluate(() => (window as unknown as { __bridgeReads: number }).__bridgeReads)).toBeGreaterThan(0);
  await expect(page.getByRole('button', { name: 'Minimize' })).toHaveCount(0);
  await expect(page.getByRole('button', { name: 'Maximize' })).toHaveCount(0);
});
