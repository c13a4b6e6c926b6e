import { Httpbin } from '../response/peers';
import { chmodSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { APP_BINARY, DesktopApp, expect, shown, test } from './desktop-app';
import { clickText, enterUrl, gone, layoutFaults, send, status, storedJson, waitForBody } from './page';
import { DEFAULT_SETTINGS } from '../../src/app/core/models';

const httpbin = new Httpbin();
test.beforeAll(() => httpbin.start());
test.afterAll(() => httpbin.stop());

test.describe('automation', () => {
  test('the driver gets the main window only when the app is started with --automation', async () => {
    const app = new DesktopApp();
    // The driver always adds --automation; this wrapper drops it.
    const wrapper = join(app.home, 'without-flag.sh');
    writeFileSync(wrapper, `#!/bin/sh\nexec '${APP_BINARY}'\n`);
    chmodSync(wrapper, 0o755);
    try {
      await expect(app.start(wrapper, 10_000)).rejects.toThrow();
    } finally {
      await app.stop();
      app.dispose();
    }
    const flagged = new DesktopApp();
    try {
      const browser = await flagged.start();
      expect(await browser.getUrl()).toBe('quillon://localhost/');
      expect(await browser.getTitle()).toBe('quillon');
    } finally {
      await flagged.stop();
      flagged.dispose();
    }
  });
});

test.describe('dialogs and menus in WebKit', () => {
  test('Settings shows every row, scrolls inside its body in a short window, and a change goes with the next send', async ({
    wd: browser,
  }) => {
    await enterUrl(browser, `${httpbin.base}/anything?step=1`);
    await send(browser);
    await status(browser, /^200 /);
    expect(await waitForBody(browser, '"step": "1"')).toContain('no-cache');

    for (const [width, height] of [
      [1400, 1000],
      [1000, 620],
    ]) {
      await browser.setWindowSize(width, height);
      await expect.poll(() => browser.getWindowSize()).toEqual({ width, height });
      await (await shown(browser, 'button[aria-label="Settings"]')).click();
      await shown(browser, '.settings-modal');
      // Polled: the window may still be taking its new size.
      await expect.poll(() => layoutFaults(browser, '.settings-modal', 48)).toEqual([]);
      const modal = await browser.execute(() => {
        const r = document.querySelector('.settings-modal')!.getBoundingClientRect();
        const body = document.querySelector('.settings-body')!;
        return { width: r.width, height: r.height, body: body.clientHeight, content: body.scrollHeight, inner: [innerWidth, innerHeight] };
      });
      const [viewWidth, viewHeight] = modal.inner;
      expect(modal.width).toBeLessThanOrEqual(viewWidth - 48);
      expect(modal.height).toBeLessThanOrEqual(viewHeight - 48);
      // Its body has its content's height, or fills the box to its limit and scrolls.
      if (modal.content > modal.body + 1) expect(modal.height).toBeGreaterThan(viewHeight - 48 - 2);
      else expect(modal.body).toBeGreaterThan(300);
      await (await shown(browser, '.settings-modal .dialog-close')).click();
      await gone(browser, '.settings-modal');
    }

    // The short window: every row is reached by scrolling the body, and changed as a user would.
    await (await shown(browser, 'button[aria-label="Settings"]')).click();
    await shown(browser, '.settings-modal');
    const before = await storedJson(browser, 'quillon_settings');
    const rows = await browser.$$('.settings-body .setting-row');
    expect(rows.length).toBe(12);
    const numbers: Record<string, string> = {
      'Request timeout in ms': '1000',
      'Max response size in MB': '40',
      'Max display size in MB': '20',
      'Max diff size in MB': '7',
    };
    for (const row of rows) {
      await row.scrollIntoView({ block: 'center' });
      const name = (await row.$('.setting-name').getText()).trim();
      const reachable = await browser.execute((el) => {
        const r = el.getBoundingClientRect();
        const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
        return !!hit && el.contains(hit);
      }, row);
      expect(reachable, name).toBe(true);
      if (await row.$('select').isExisting()) await row.$('select').selectByAttribute('value', 'HTTP/2');
      else if (await row.$('input').isExisting()) await row.$('input').setValue(numbers[name]);
      else if (await row.$('[role="switch"]').isExisting()) await row.$('[role="switch"]').click();
      else await row.$('.choice-btn:not(.active)').click();
    }
    // The last number is kept when the field loses the focus.
    await (await shown(browser, '.settings-modal .dialog-title')).click();
    const after = await storedJson(browser, 'quillon_settings');
    const keys = [
      'httpVersion',
      'requestTimeoutMs',
      'maxResponseSizeMb',
      'maxDisplaySizeMb',
      'sslVerification',
      'sendNoCacheHeader',
      'largeFileOptimizations',
      'maxDiffSizeMb',
      'theme',
      'alwaysAskBeforeClosingUnsavedTabs',
      'pinnedTabsRow',
      'tabScrollMode',
    ];
    for (const key of keys) expect(after[key], key).not.toEqual(before[key] ?? defaultOf(key));
    expect(after).toMatchObject({ requestTimeoutMs: 1000, sendNoCacheHeader: false, httpVersion: 'HTTP/2' });
    await (await shown(browser, '.settings-modal .dialog-close')).click();
    await gone(browser, '.settings-modal');

    // The next sends go with the changes: a new tab has no no-cache header, and a send times
    // out after a second.
    await (await shown(browser, 'button[aria-label="New request"]')).click();
    await enterUrl(browser, `${httpbin.base}/anything?step=2`);
    await send(browser);
    await status(browser, /^200 /);
    expect(await waitForBody(browser, '"step": "2"')).not.toContain('no-cache');
    await enterUrl(browser, `${httpbin.base}/delay/4`);
    await send(browser);
    await status(browser, /^504 Gateway Timeout/);
  });

  test('the save dialog, the sidebar dialogs and every menu show their whole content', async ({ wd: browser }) => {
    const check = async (selector: string) => {
      await shown(browser, selector);
      expect(await layoutFaults(browser, selector), selector).toEqual([]);
    };

    // New collection, then the collection's menu and its rename dialog.
    await (await shown(browser, 'button[aria-label="New collection"]')).click();
    await check('.dlg-box');
    await (await shown(browser, '.dialog-input')).setValue('Shelf');
    await clickText(browser, '.dlg-box .dialog-btn', 'OK');
    await gone(browser, '.dlg-box');
    const folder = await shown(browser, '.col-row');
    await folder.click({ button: 'right' });
    await check('.ctx-menu');
    await clickText(browser, '.ctx-menu .ctx-item', 'Rename');
    await check('.dlg-box');
    await clickText(browser, '.dlg-box .dialog-btn', 'Cancel');
    await gone(browser, '.dlg-box');

    // The save dialog, saving a request into the collection.
    await enterUrl(browser, `${httpbin.base}/get`);
    await (await shown(browser, 'button[title="Save (Ctrl+S)"]')).click();
    await check('.sd-box');
    await clickText(browser, '.sd-box button', 'Save Request');
    await gone(browser, '.sd-box');

    // The request's menu, its move and delete dialogs.
    const openRequestMenu = async () => {
      if (!(await browser.$('.req-row').isDisplayed())) await (await shown(browser, '.col-row')).click();
      await (await shown(browser, '.req-row')).click({ button: 'right' });
      await check('.ctx-menu');
    };
    await openRequestMenu();
    await clickText(browser, '.ctx-menu .ctx-item', 'Move to...');
    await check('.dlg-box');
    await clickText(browser, '.dlg-box .dialog-btn', 'Cancel');
    await gone(browser, '.dlg-box');
    await openRequestMenu();
    await clickText(browser, '.ctx-menu .ctx-item', 'Delete');
    await check('.dlg-box');
    await clickText(browser, '.dlg-box .dialog-btn', 'Cancel');
    await gone(browser, '.dlg-box');

    // The tab's menu and its rename dialog; the environment menu of the status bar.
    await (await shown(browser, 'app-tab-item')).click({ button: 'right' });
    await check('.tab-ctx-menu');
    await clickText(browser, '.tab-ctx-menu .ctx-item', 'Rename Tab');
    await check('.rename-modal');
    await clickText(browser, '.rename-modal button', 'Cancel');
    await gone(browser, '.rename-modal');
    await (await shown(browser, '.sb-env')).click();
    await check('.sb-menu');
  });
});

const defaultOf = (key: string) => (DEFAULT_SETTINGS as unknown as Record<string, unknown>)[key];
