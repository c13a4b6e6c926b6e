import type { Page } from '@playwright/test';
import { expect, openApp, readStorage, seedStorage, storedTab, test } from '../fixtures';

/** What the strip shows of each tab, in order. */
function strip(page: Page) {
  return page.locator('app-tab-item').evaluateAll((items) =>
    items.map((el) => ({
      name: el.querySelector('.req-tab-name')?.textContent?.trim(),
      method: el.querySelector('.req-tab-method')?.textContent?.trim(),
      pinned: el.classList.contains('req-tab-pinned'),
      dirty: el.classList.contains('req-tab-dirty'),
      active: el.classList.contains('active'),
    })),
  );
}

const tabNamed = (page: Page, name: string) => page.locator('app-tab-item', { hasText: name });

async function menuOn(page: Page, name: string) {
  await tabNamed(page, name).click({ button: 'right' });
  return page.locator('.tab-ctx-menu');
}

test.describe('tabs survive a reload', () => {
  test('with names, pins, order, active tab and dirty marks', async ({ page }) => {
    await seedStorage(page, {
      quillon_tabs: {
        tabs: [storedTab('a', 'Alpha'), storedTab('b', 'Beta', { requestId: 'r-b', dirty: true, method: 'POST' }), storedTab('c', 'Gamma')],
        activeId: 'b',
      },
    });
    await openApp(page);
    await expect
      .poll(async () => (await strip(page)).map((t) => [t.name, t.active, t.dirty]))
      .toEqual([
        ['Alpha', false, false],
        ['Beta', true, true],
        ['Gamma', false, false],
      ]);

    // Pin Gamma, rename Alpha, open and duplicate a new tab, move Alpha to the end.
    await (await menuOn(page, 'Gamma')).getByRole('menuitem', { name: 'Pin Tab' }).click();
    await (await menuOn(page, 'Alpha')).getByRole('menuitem', { name: 'Rename Tab' }).click();
    const input = page.getByPlaceholder('Tab name');
    await expect(input).toBeFocused();
    // The box is drawn inside the title bar, which turns text selection off; the field keeps it.
    await expect(input).not.toHaveCSS('user-select', 'none');
    await input.fill('  Accounts  ');
    await input.press('Enter');
    await page.keyboard.press('Control+t');
    await page.locator('body').click({ position: { x: 700, y: 400 } });
    await page.keyboard.press('Control+d');
    await tabNamed(page, 'Accounts').dragTo(tabNamed(page, 'New Request (Copy)'));

    const before = [
      { name: 'Gamma', method: 'GET', pinned: true, dirty: false, active: false },
      { name: 'Beta', method: 'POST', pinned: false, dirty: true, active: false },
      { name: 'New Request', method: 'GET', pinned: false, dirty: false, active: false },
      { name: 'New Request (Copy)', method: 'GET', pinned: false, dirty: true, active: true },
      { name: 'Accounts', method: 'GET', pinned: false, dirty: false, active: false },
    ];
    await expect.poll(() => strip(page)).toEqual(before);
    await expect(tabNamed(page, 'Beta')).toHaveAttribute('title', 'Beta (unsaved)');

    const stored = async () => JSON.parse((await readStorage(page, 'quillon_tabs'))!).tabs.map((t: { name: string }) => t.name);
    await expect.poll(stored).toEqual(before.map((t) => t.name));

    await page.reload();
    await expect(page.getByTestId('startup-screen')).toBeHidden();
    await expect.poll(() => strip(page)).toEqual(before);
  });
});

test.describe('stored tabs that cannot be used', () => {
  for (const [name, stored] of [
    ['text that is not JSON', '{"tabs": ['],
    ['an empty list', JSON.stringify({ tabs: [], activeId: '' })],
  ]) {
    test(`${name} gives one new tab`, async ({ page }) => {
      await seedStorage(page, { quillon_tabs: stored });
      await openApp(page);
      await expect.poll(() => strip(page)).toEqual([{ name: 'New Request', method: 'GET', pinned: false, dirty: false, active: true }]);
    });
  }
});

test.describe('closing tabs', () => {
  const ask = { alwaysAskBeforeClosingUnsavedTabs: true };

  test('asks before closing a saved request with unsaved changes, with its exact text', async ({ page }) => {
    await seedStorage(page, {
      quillon_settings: ask,
      quillon_tabs: {
        tabs: [
          storedTab('a', 'Login', { requestId: 'r-a', dirty: true }),
          storedTab('b', 'Login (Copy)', { dirty: true }),
          storedTab('c', 'Profile', { requestId: 'r-c' }),
        ],
        activeId: 'a',
      },
    });
    await openApp(page);
    const dialog = page.getByRole('alertdialog', { name: 'Unsaved Changes' });

    // A never-saved tab goes without a question, also on a middle click, and is not selected first.
    await tabNamed(page, 'Login (Copy)').click({ button: 'middle' });
    await expect(tabNamed(page, 'Login (Copy)')).toHaveCount(0);
    await expect(dialog).toHaveCount(0);
    await expect.poll(async () => (await strip(page)).find((t) => t.active)?.name).toBe('Login');

    await tabNamed(page, 'Login').getByRole('button', { name: 'Close tab' }).click();
    await expect(dialog).toContainText('"Login" has unsaved changes. Close anyway?');
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await expect(dialog).toHaveCount(0);
    await expect(page.locator('app-tab-item')).toHaveCount(2);

    await (await menuOn(page, 'Profile')).getByRole('menuitem', { name: 'Close Other Tabs' }).click();
    await expect(dialog).toContainText('1 other tab has unsaved changes. Close anyway?');
    await dialog.getByRole('button', { name: 'Close Anyway' }).click();
    await expect.poll(async () => (await strip(page)).map((t) => t.name)).toEqual(['Profile']);
  });

  test('"Close All Tabs" counts the unsaved tabs and leaves the empty workspace', async ({ page }) => {
    await seedStorage(page, {
      quillon_settings: ask,
      quillon_tabs: {
        tabs: [storedTab('a', 'One', { requestId: 'r1', dirty: true }), storedTab('b', 'Two', { requestId: 'r2', dirty: true })],
        activeId: 'a',
      },
    });
    await openApp(page);
    await (await menuOn(page, 'Two')).getByRole('menuitem', { name: 'Close All Tabs' }).click();
    const dialog = page.getByRole('alertdialog');
    await expect(dialog).toContainText('2 tabs have unsaved changes. Close all anyway?');
    await dialog.getByRole('button', { name: 'Close Anyway' }).click();
    await expect(page.getByText('No open requests')).toBeVisible();
    await expect(page.getByText('Open one from the sidebar, or start fresh.')).toBeVisible();

    await page.getByRole('button', { name: /New request\s*Ctrl T/ }).click();
    await expect.poll(() => strip(page)).toEqual([{ name: 'New Request', method: 'GET', pinned: false, dirty: false, active: true }]);
  });

  test('without the setting every close happens at once, and the menu disables what cannot apply', async ({ page }) => {
    await seedStorage(page, {
      quillon_tabs: {
        tabs: [
          storedTab('a', 'First', { requestId: 'r1', dirty: true }),
          storedTab('b', 'Middle', { requestId: 'r2', dirty: true }),
          storedTab('c', 'Last', { requestId: 'r3', dirty: true }),
        ],
        activeId: 'b',
      },
    });
    await openApp(page);
    let menu = await menuOn(page, 'First');
    await expect(menu.getByRole('menuitem', { name: 'Close Tabs to the Left' })).toBeDisabled();
    await expect(menu.getByRole('menuitem', { name: 'Close Tabs to the Right' })).toBeEnabled();
    await expect(menu.getByRole('menuitem', { name: 'Close All But Pinned' })).toBeDisabled();
    await page.keyboard.press('Escape');
    await expect(menu).toHaveCount(0);

    menu = await menuOn(page, 'Last');
    await expect(menu.getByRole('menuitem', { name: 'Close Tabs to the Right' })).toBeDisabled();
    await menu.getByRole('menuitem', { name: 'Close Tabs to the Left' }).click();
    await expect(page.getByRole('alertdialog')).toHaveCount(0);
    await expect.poll(() => strip(page)).toEqual([{ name: 'Last', method: 'GET', pinned: false, dirty: true, active: true }]);
  });

  test('the overflow list shows every tab when the strip runs out of room', async ({ page }) => {
    const tabs = Array.from({ length: 12 }, (_, i) => storedTab(`t${i}`, `Request number ${i}`));
    await seedStorage(page, { quillon_tabs: { tabs, activeId: 't0' } });
    await openApp(page);
    const chevron = page.getByRole('button', { name: 'All open requests' });
    await expect(chevron).toBeVisible();
    await chevron.click();
    const panel = page.locator('.req-overflow-panel');
    await expect(panel.getByRole('button')).toHaveCount(12);
    await panel.getByRole('button', { name: /Request number 11/ }).click();
    await expect(panel).toHaveCount(0);
    await expect(tabNamed(page, 'Request number 11')).toHaveClass(/active/);
    await expect(tabNamed(page, 'Request number 11')).toBeInViewport();

    await page.setViewportSize({ width: 3000, height: 800 });
    await expect(chevron).toHaveCount(0);
  });
});
