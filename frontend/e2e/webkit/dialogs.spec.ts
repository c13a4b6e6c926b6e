import { Httpbin } from '../response/peers';
import { chmodSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { APP_BINARY, DesktopApp, expect, test } from './desktop-app';
import {
  type Target,
  clickOn,
  countOf,
  find,
  goneFrom,
  layoutFaults,
  enterUrl,
  onElement,
  send,
  status,
  storedJson,
  waitForBody,
} from './page';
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

const settings: Target = { role: 'dialog', name: 'Settings' };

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
      await clickOn(browser, { role: 'button', name: 'Settings' });
      await find(browser, settings);
      // Polled: the window may still be taking its new size.
      await expect.poll(() => layoutFaults(browser, settings, 48)).toEqual([]);
      const modal = await onElement<{ width: number; height: number; body: number; content: number; inner: number[] }>(
        browser,
        settings,
        `(el) => {
          const r = el.getBoundingClientRect();
          // its body: the part that scrolls
          const body = [...el.querySelectorAll('*')].find((e) => /(auto|scroll)/.test(getComputedStyle(e).overflowY));
          return { width: r.width, height: r.height, body: body.clientHeight, content: body.scrollHeight, inner: [innerWidth, innerHeight] };
        }`,
      );
      const [viewWidth, viewHeight] = modal.inner;
      expect(modal.width).toBeLessThanOrEqual(viewWidth - 48);
      expect(modal.height).toBeLessThanOrEqual(viewHeight - 48);
      // Its body has its content's height, or fills the box to its limit and scrolls.
      if (modal.content > modal.body + 1) expect(modal.height).toBeGreaterThan(viewHeight - 48 - 2);
      else expect(modal.body).toBeGreaterThan(300);
      await clickOn(browser, { role: 'button', name: 'Close', within: settings });
      await goneFrom(browser, settings);
    }

    // The short window: every row is reached by scrolling the body, and changed as a user would.
    await clickOn(browser, { role: 'button', name: 'Settings' });
    await find(browser, settings);
    const before = await storedJson(browser, 'quillon_settings');
    // Each setting's control carries the setting's name.
    const rows = await onElement<{ role: string; name: string }[]>(
      browser,
      settings,
      `(el) => [...el.querySelectorAll('select, input[type="number"], [role="switch"], [role="group"]')].map((c) => ({
        role: c.getAttribute('role') ?? (c.tagName === 'SELECT' ? 'combobox' : 'spinbutton'),
        name: c.getAttribute('aria-label') ?? '',
      }))`,
    );
    expect(rows.length).toBe(12);
    const numbers: Record<string, string> = {
      'Request timeout in ms': '1000',
      'Max response size in MB': '40',
      'Max display size in MB': '20',
      'Max diff size in MB': '7',
    };
    for (const { role, name } of rows) {
      const control: Target = { role, name, within: settings };
      const reachable = await onElement<boolean>(
        browser,
        control,
        `(el) => {
          el.scrollIntoView({ block: 'center' });
          const r = el.getBoundingClientRect();
          const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
          return !!hit && el.contains(hit);
        }`,
      );
      expect(reachable, name).toBe(true);
      if (role === 'combobox') await (await find(browser, control)).selectByAttribute('value', 'HTTP/2');
      else if (role === 'spinbutton') await (await find(browser, control)).setValue(numbers[name]);
      else if (role === 'switch') await clickOn(browser, control);
      else await clickOn(browser, { role: 'button', pressed: false, nth: 0, within: control });
    }
    // The last number is kept when the field loses the focus.
    await clickOn(browser, { role: 'heading', name: 'Settings', within: settings });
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
    await clickOn(browser, { role: 'button', name: 'Close', within: settings });
    await goneFrom(browser, settings);

    // The next sends go with the changes: a new tab has no no-cache header, and a send times
    // out after a second.
    await clickOn(browser, { role: 'button', name: 'New request' });
    await enterUrl(browser, `${httpbin.base}/anything?step=2`);
    await send(browser);
    await status(browser, /^200 /);
    expect(await waitForBody(browser, '"step": "2"')).not.toContain('no-cache');
    await enterUrl(browser, `${httpbin.base}/delay/4`);
    await send(browser);
    await status(browser, /^504 Gateway Timeout/);
  });

  test('the save dialog, the sidebar dialogs and every menu show their whole content', async ({ wd: browser }) => {
    const check = async (target: Target) => {
      await find(browser, target);
      expect(await layoutFaults(browser, target), JSON.stringify(target)).toEqual([]);
    };
    const dialog = (name: string): Target => ({ role: 'dialog', name });
    const menu: Target = { role: 'menu' };
    const sidebar: Target = { role: 'complementary' };
    const answer = async (box: Target, button: string) => {
      await clickOn(browser, { role: 'button', name: button, within: box });
      await goneFrom(browser, box);
    };

    // New collection, then the collection's menu and its rename dialog.
    await clickOn(browser, { role: 'button', name: 'New collection' });
    await check(dialog('New Collection'));
    await (await find(browser, { role: 'textbox', within: dialog('New Collection') })).setValue('Shelf');
    await answer(dialog('New Collection'), 'OK');
    await (await find(browser, { text: 'Shelf', within: sidebar })).click({ button: 'right' });
    await check(menu);
    await clickOn(browser, { role: 'menuitem', name: 'Rename', within: menu });
    await check(dialog('Rename Collection'));
    await answer(dialog('Rename Collection'), 'Cancel');

    // The save dialog, saving a request into the collection.
    await enterUrl(browser, `${httpbin.base}/get`);
    await clickOn(browser, { role: 'button', name: 'Save' });
    await check(dialog('Save Request'));
    await answer(dialog('Save Request'), 'Save Request');

    // The request's menu, its move and delete dialogs.
    const request: Target = { text: 'GET', within: sidebar };
    const openRequestMenu = async () => {
      if ((await countOf(browser, request)) === 0) await clickOn(browser, { text: 'Shelf', within: sidebar });
      await (await find(browser, request)).click({ button: 'right' });
      await check(menu);
    };
    await openRequestMenu();
    await clickOn(browser, { role: 'menuitem', name: 'Move to...', within: menu });
    await check({ role: 'dialog', name: 'Move', match: 'starts' });
    await answer({ role: 'dialog', name: 'Move', match: 'starts' }, 'Cancel');
    await openRequestMenu();
    await clickOn(browser, { role: 'menuitem', name: 'Delete', within: menu });
    await check({ role: 'dialog', name: 'Delete', match: 'starts' });
    await answer({ role: 'dialog', name: 'Delete', match: 'starts' }, 'Cancel');

    // The tab's menu and its rename dialog; the environment menu of the status bar.
    // the tab, first in the page, ahead of the sidebar's row
    await (await find(browser, { text: '/get', match: 'has', nth: 0 })).click({ button: 'right' });
    await check(menu);
    await clickOn(browser, { role: 'menuitem', name: 'Rename Tab', within: menu });
    await check(dialog('Rename Tab'));
    await answer(dialog('Rename Tab'), 'Cancel');
    await clickOn(browser, { role: 'button', name: 'No environment' });
    await check({ role: 'menu', name: 'Environments' });
  });
});

const defaultOf = (key: string) => (DEFAULT_SETTINGS as unknown as Record<string, unknown>)[key];
