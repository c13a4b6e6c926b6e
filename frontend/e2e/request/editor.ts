import type { Locator, Page } from '@playwright/test';
import { expect, openApp, seedStorage, settle, storedTab } from '../fixtures';

/** Collects the page's policy violations from before the app boots. */
export async function watchPolicy(page: Page): Promise<void> {
  await page.addInitScript(() => {
    const list: string[] = [];
    (window as unknown as { __violations: string[] }).__violations = list;
    document.addEventListener('securitypolicyviolation', (e) => list.push(`${e.violatedDirective} ${e.blockedURI.slice(0, 60)}`));
  });
}

export async function violations(page: Page): Promise<string[]> {
  return page.evaluate(() => (window as unknown as { __violations: string[] }).__violations);
}

/** Opens the app on the given tabs, the first one active unless `activeId` says otherwise. */
export async function openTabs(
  page: Page,
  tabs: Record<string, unknown>[],
  storage: Record<string, unknown> = {},
  activeId?: string,
): Promise<void> {
  const stored = tabs.map((t, i) => storedTab(String(t['id'] ?? `t${i + 1}`), String(t['name'] ?? `Tab ${i + 1}`), t));
  await seedStorage(page, { quillon_tabs: { tabs: stored, activeId: activeId ?? stored[0]['id'] }, ...storage });
  await openApp(page);
}

/** The request editor of the active tab. */
export class RequestPane {
  constructor(readonly page: Page) {}

  get urlBar(): Locator {
    return this.page.locator('app-url-bar');
  }

  /** The URL field's display, or its input while it is edited. */
  get urlDisplay(): Locator {
    return this.urlBar.locator('.vi-display');
  }

  get urlInput(): Locator {
    return this.urlBar.locator('input.vi-input');
  }

  get saveButton(): Locator {
    return this.page.getByTitle('Save (Ctrl+S)');
  }

  get unsavedDot(): Locator {
    return this.saveButton.getByLabel('Unsaved changes');
  }

  get request(): Locator {
    return this.page.getByRole('region', { name: 'Request' });
  }

  section(name: 'Params' | 'Headers' | 'Body' | 'Auth'): Locator {
    return this.request.getByRole('tablist', { name: 'Request sections' }).getByRole('tab', { name: new RegExp(`^${name}`) });
  }

  table(label: string): Locator {
    return this.request.getByRole('table', { name: label });
  }

  /** Key and value texts of a table's rows, with their check boxes. */
  async rows(label: string): Promise<[string, string, boolean][]> {
    return this.table(label)
      .locator('.kv-row')
      .evaluateAll((rows) =>
        rows.map((row) => {
          const [key, value] = Array.from(row.querySelectorAll('app-var-input input')).map((i) => (i as HTMLInputElement).value);
          return [key, value, (row.querySelector('input[type=checkbox]') as HTMLInputElement).checked] as [string, string, boolean];
        }),
      );
  }

  /** Types into the URL field, entering edit mode first. */
  async typeUrl(text: string): Promise<void> {
    if (!(await this.urlInput.isVisible())) await this.urlDisplay.click();
    await expect(this.urlInput).toBeFocused();
    await this.page.keyboard.type(text);
  }

  async replaceUrl(text: string): Promise<void> {
    if (!(await this.urlInput.isVisible())) await this.urlDisplay.click();
    await expect(this.urlInput).toBeFocused();
    await this.urlInput.press('Control+a');
    await this.page.keyboard.type(text);
  }

  /** A cell of a key-value table, entered and typed into. */
  async typeInCell(label: string, row: number, column: 'Key' | 'Value', text: string): Promise<void> {
    const cell = this.table(label)
      .locator('.kv-row')
      .nth(row)
      .locator('app-var-input')
      .nth(column === 'Key' ? 0 : 1);
    await cell.locator('.vi-display').click();
    await expect(cell.locator('input')).toBeFocused();
    await this.page.keyboard.type(text);
  }

  async leaveField(): Promise<void> {
    await this.page.locator('.re-section').click({ position: { x: 5, y: 300 } });
    await expect(this.page.locator(':is(input, textarea):focus')).toHaveCount(0);
    await settle(this.page);
  }

  tab(name: string): Locator {
    return this.page.locator('app-tab-item', { hasText: name });
  }

  async storedTabs(): Promise<Record<string, unknown>[]> {
    return this.page.evaluate(() => JSON.parse(localStorage.getItem('quillon_tabs') ?? '{"tabs":[]}').tabs);
  }
}
