import type { Locator, Page } from '@playwright/test';
import { type Backend, expect } from '../fixtures';

export interface StoredRequest {
  id: string;
  name: string;
  url: string;
  method: string;
  collectionId: string | null;
  headersJson: string;
  body: string;
  bodyType: string;
  inheritHeaders: boolean;
  inheritQueryParams: boolean;
  inheritAuth: boolean;
}

export interface StoredCollection {
  id: string;
  name: string;
  parentId: string | null;
  requests: StoredRequest[];
  headersJson: string;
  authJson: string;
  variablesJson: string;
  inheritAuth: boolean;
}

export const collectionsOf = (backend: Backend) => backend.call<StoredCollection[]>('GET', '/collections');
export const requestsOf = (backend: Backend) => backend.call<StoredRequest[]>('GET', '/requests');

export async function requestIn(backend: Backend, name: string): Promise<StoredRequest | undefined> {
  return (await requestsOf(backend)).find((r) => r.name === name);
}

/** A saved request through the service's own create; returns its id. */
export async function saveRequest(
  backend: Backend,
  collectionId: string | null,
  name: string,
  fields: Record<string, unknown> = {},
): Promise<string> {
  const created = await backend.call<{ id: string }>('POST', '/requests', {
    name,
    method: 'GET',
    url: `http://127.0.0.1:9/${name.replace(/\W/g, '')}`,
    headersJson: '[]',
    queryParamsJson: '[]',
    body: '',
    bodyType: 'none',
    authJson: '{"type":"none"}',
    collectionId,
    inheritHeaders: true,
    inheritQueryParams: true,
    inheritAuth: true,
    skippedCollectionIdsJson: '[]',
    ...fields,
  });
  return created.id;
}

/** The collections panel and its rows. */
export class Sidebar {
  readonly panel: Locator;

  constructor(readonly page: Page) {
    this.panel = page.locator('app-collections');
  }

  /** Rooted at the page, so it also serves inside `has`, which is relative. */
  private headerNamed(name: string): Locator {
    return this.page.getByTestId('collection-row').filter({ has: this.page.locator('.col-name').getByText(name, { exact: true }) });
  }

  collection(name: string): Locator {
    return this.panel.locator(this.headerNamed(name));
  }

  group(name: string): Locator {
    return this.panel.getByTestId('collection-group').filter({ has: this.headerNamed(name) });
  }

  request(name: string): Locator {
    return this.panel.getByTestId('request-row').filter({ has: this.page.locator('.req-name').getByText(name, { exact: true }) });
  }

  get filter(): Locator {
    return this.panel.getByRole('textbox', { name: 'Filter requests' });
  }

  /** Names of the visible collection rows, in order. */
  collectionNames(): Promise<string[]> {
    return this.panel.locator('.col-row:visible .col-name').allTextContents();
  }

  /** Names of the visible request rows of a collection group, in order. */
  requestNames(collection: string): Promise<string[]> {
    return this.group(collection).locator('.req-row:visible .req-name').allTextContents();
  }

  looseNames(): Promise<string[]> {
    return this.panel.locator('.loose-row .req-name').allTextContents();
  }

  async menu(row: Locator, item: string): Promise<void> {
    await row.click({ button: 'right' });
    await this.page.getByRole('menuitem', { name: item, exact: true }).click();
  }

  dialog(title: string): Locator {
    return this.page.getByRole('dialog', { name: title });
  }

  /** Fills the open input dialog and confirms it. */
  async answer(title: string, text: string): Promise<void> {
    const dialog = this.dialog(title);
    await expect(dialog).toBeVisible();
    await dialog.getByRole('textbox').fill(text);
    await dialog.getByRole('button', { name: 'OK' }).click();
    await expect(dialog).toBeHidden();
  }
}
