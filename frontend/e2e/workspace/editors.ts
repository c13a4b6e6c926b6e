import type { Locator, Page } from '@playwright/test';
import { expect } from '../fixtures';

/** Types into one cell of a key-value table, as a user would; gives the cell's input. */
export async function typeCell(table: Locator, row: number, column: 'Key' | 'Value', text: string): Promise<Locator> {
  const cell = table
    .getByRole('row')
    .nth(row + 1)
    .getByRole('cell')
    .nth(column === 'Key' ? 1 : 2);
  await cell.locator('.vi-display').click();
  const input = cell.locator('input.vi-input');
  await expect(input).toBeFocused();
  await input.fill(text);
  return input;
}

export const collectionEditor = (page: Page) => page.locator('app-collection-editor');

/** Opens a collection's settings from its row in the sidebar. */
export async function openCollectionSettings(page: Page, name: string): Promise<void> {
  const row = page.getByTestId('collection-row').filter({ hasText: name }).first();
  await row.hover();
  await row.getByRole('button', { name: 'Collection settings' }).click();
  await expect(collectionEditor(page).getByTestId('collection-editor-name')).toHaveText(name);
}
