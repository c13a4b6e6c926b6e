import type { Page } from '@playwright/test';
import { expect, openApp, seedStorage, settle, storedTab, test } from '../fixtures';

/** Collects policy violations and console errors from the first script on. */
async function watchViolations(page: Page): Promise<string[]> {
  const problems: string[] = [];
  await page.addInitScript(() => {
    document.addEventListener('securitypolicyviolation', (e) => {
      console.error(`policy violation: ${e.violatedDirective} ${e.blockedURI}`);
    });
  });
  page.on('console', (msg) => {
    if (msg.type() === 'error') problems.push(msg.text());
  });
  page.on('pageerror', (err) => problems.push(err.message));
  return problems;
}

function directives(policy: string): Map<string, string[]> {
  return new Map(
    policy.split('; ').map((d) => {
      const [name, ...sources] = d.split(' ');
      return [name, sources] as const;
    }),
  );
}

test.describe("served with the host's policy", () => {
  test('the main page boots, is styled and breaks no rule of the policy', async ({ page }) => {
    const problems = await watchViolations(page);
    const response = await page.goto('/');
    const policy = directives(response!.headers()['content-security-policy']);
    expect(policy.get('default-src')).toEqual(["'self'", 'blob:']);
    expect(policy.get('script-src')![0]).toBe("'self'");
    expect(
      policy
        .get('script-src')!
        .slice(1)
        .every((s) => /^'sha256-[A-Za-z0-9+/]{43}='$/.test(s)),
    ).toBe(true);
    expect(policy.get('style-src')).toEqual(["'self'", "'unsafe-inline'", 'blob:']);
    await expect(page.getByTestId('startup-screen')).toBeHidden();

    // The application's style sheet, its tokens and the icon font all apply.
    const look = await page.evaluate(async () => {
      await document.fonts.ready;
      const root = getComputedStyle(document.documentElement);
      const header = getComputedStyle(document.querySelector('header')!);
      return {
        dark: document.documentElement.classList.contains('dark'),
        token: root.getPropertyValue('--background').trim(),
        bodyBackground: getComputedStyle(document.body).backgroundColor,
        headerMinHeight: header.minHeight,
        iconFont: document.fonts.check('16px "Font Awesome 6 Free"'),
        railWidth: getComputedStyle(document.querySelector('nav')!).width,
      };
    });
    expect(look.token).toBe(look.dark ? '218 17% 9%' : '0 0% 100%');
    expect(look.bodyBackground).not.toBe('rgba(0, 0, 0, 0)');
    expect(look.headerMinHeight).toBe('40px');
    expect(look.railWidth).toBe('48px');
    expect(look.iconFont).toBe(true);

    // Overlays and the lazy request editor load under the same policy.
    await page.locator('app-tab-item').first().click({ button: 'right' });
    await expect(page.getByRole('menu')).toBeVisible();
    await page.keyboard.press('Escape');
    await page.getByTitle('Switch environment').click();
    await expect(page.getByRole('menu', { name: 'Environments' })).toBeVisible();
    await settle(page);
    expect(problems).toEqual([]);
  });

  test('the splash page is admitted by the nonce of its style element', async ({ page }) => {
    const problems = await watchViolations(page);
    const first = await page.goto('/splash.html');
    const nonce = await page.locator('style').evaluate((el) => (el as HTMLStyleElement).nonce ?? '');
    expect(nonce).not.toBe('__STYLE_NONCE__');
    expect(directives(first!.headers()['content-security-policy']).get('style-src')).toContain(`'nonce-${nonce}'`);
    const title = page.getByText('quillon', { exact: true });
    await expect(title).toHaveCSS('font-size', '20px');
    await expect(page.locator('body')).toHaveCSS('background-color', 'rgb(30, 33, 41)');
    await expect(page.locator('.dot')).toHaveCount(3);

    const second = await page.goto('/splash.html');
    expect(second!.headers()['content-security-policy']).not.toBe(first!.headers()['content-security-policy']);
    expect(problems).toEqual([]);
  });
});

test.describe('themes', () => {
  for (const theme of ['light', 'dark'] as const) {
    test(`${theme} theme`, async ({ page, backend }, testInfo) => {
      await backend.call('POST', '/environments', {
        name: 'Staging',
        isActive: false,
        variablesJson: JSON.stringify([{ key: 'host', value: 'h', enabled: true }]),
      });
      await seedStorage(page, {
        quillon_settings: { theme, sslVerification: false, alwaysAskBeforeClosingUnsavedTabs: true },
        quillon_tabs: {
          tabs: [
            storedTab('t1', 'Health check', { pinned: true }),
            storedTab('t2', 'List users', { requestId: 'r2', dirty: true }),
            storedTab('t3', 'Create user', { method: 'POST' }),
            storedTab('t4', 'Delete user', { method: 'DELETE' }),
          ],
          activeId: 't3',
        },
      });
      await openApp(page);
      await expect(page.locator('html')).toHaveClass(theme === 'dark' ? /dark/ : /^(?!.*dark)/);
      const shot = (name: string) => page.screenshot({ path: testInfo.outputPath(`${theme}-${name}.png`), animations: 'disabled' });
      await shot('frame');
      await page.getByTitle('Switch environment').click();
      await shot('environments');
      await page.locator('.app-menu-backdrop').click();
      await page.locator('app-tab-item').nth(1).click({ button: 'right' });
      await shot('tab-menu');
      await page.getByRole('menuitem', { name: 'Close All Tabs' }).click();
      await shot('confirm');
      await page.getByRole('button', { name: 'Close Anyway' }).click();
      await expect(page.getByText('No open requests')).toBeVisible();
      await shot('empty');
    });
  }
});
