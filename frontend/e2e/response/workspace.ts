import { readFileSync } from 'node:fs';
import type { Page, Response } from '@playwright/test';
import { type Backend, expect, openApp, seedStorage, storedTab } from '../fixtures';

export interface Row {
  id: string;
  key: string;
  value: string;
  enabled: boolean;
}

let rowCounter = 0;
export function kv(key: string, value: string, enabled = true): Row {
  return { id: `row-${++rowCounter}`, key, value, enabled };
}

interface CollectionFields {
  parentId?: string;
  headers?: Row[];
  queryParams?: Row[];
  variables?: Row[];
  auth?: Record<string, unknown>;
}

/** A collection with its inheritable settings, made through the service as the sidebar would. */
export async function createCollection(backend: Backend, name: string, fields: CollectionFields = {}): Promise<string> {
  const created = await backend.call<{ id: string }>('POST', '/collections', { name, parentId: fields.parentId ?? null });
  await backend.call('PATCH', `/collections/${created.id}`, {
    name,
    headersJson: JSON.stringify(fields.headers ?? []),
    queryParamsJson: JSON.stringify(fields.queryParams ?? []),
    authJson: JSON.stringify(fields.auth ?? { type: 'none' }),
    variablesJson: JSON.stringify(fields.variables ?? []),
    inheritHeaders: true,
    inheritQueryParams: true,
    inheritAuth: true,
    inheritVariables: true,
  });
  return created.id;
}

/** A saved request in a collection; returns its id. */
export async function createRequest(backend: Backend, collectionId: string, name: string, url: string): Promise<string> {
  const collection = await backend.call<{ requests: { id: string; name: string }[] }>('POST', `/collections/${collectionId}/requests`, {
    name,
    method: 'GET',
    url,
    headersJson: '[]',
    queryParamsJson: '[]',
    body: '',
    bodyType: 'none',
    authJson: JSON.stringify({ type: 'none' }),
    collectionId,
  });
  return collection.requests.find((r) => r.name === name)!.id;
}

export async function activeEnvironment(backend: Backend, name: string, variables: Row[]): Promise<void> {
  const env = await backend.call<{ id: string }>('POST', '/environments', {
    name,
    isActive: false,
    variablesJson: JSON.stringify(variables),
  });
  await backend.call('POST', `/environments/${env.id}/activate`, {});
}

export async function setGlobals(backend: Backend, variables: Row[]): Promise<void> {
  await backend.call('PUT', '/settings/global-variables', variables);
}

export type TabFields = Record<string, unknown>;

/** The parameter rows of a URL's query, as the editor keeps them beside the URL. */
function rowsOfQuery(url: string): Row[] {
  const base = url.split('#')[0];
  const q = base.indexOf('?');
  if (q < 0) return [];
  return base
    .slice(q + 1)
    .split('&')
    .filter((p) => p !== '')
    .map((p) => {
      const eq = p.indexOf('=');
      return eq < 0 ? kv(p, '') : kv(p.slice(0, eq), p.slice(eq + 1));
    });
}

/**
 * Opens the app on the given tabs (the first one active) and settings. A tab given without
 * parameter rows gets those of its URL, since the rows, not the typed query, are sent.
 */
export async function openWithTabs(page: Page, tabs: TabFields[], settings: Record<string, unknown> = {}): Promise<void> {
  const stored = tabs.map((t, i) =>
    storedTab(String(t['id'] ?? `tab-${i + 1}`), String(t['name'] ?? `Tab ${i + 1}`), {
      queryParams: rowsOfQuery(String(t['url'] ?? '')),
      ...t,
    }),
  );
  await seedStorage(page, {
    quillon_tabs: { tabs: stored, activeId: stored[0]['id'] },
    quillon_settings: settings,
  });
  await openApp(page);
}

/** Replaces the URL in the URL bar as a user would type it. */
export async function typeUrl(page: Page, url: string): Promise<void> {
  await page.locator('app-url-bar .vi-display').click();
  const input = page.locator('app-url-bar input.vi-input');
  await expect(input).toBeFocused();
  await input.fill(url);
}

/** The response pane and the controls around it. */
export class ResponsePane {
  constructor(private readonly page: Page) {}

  get status() {
    return this.page.getByTestId('response-status');
  }

  get size() {
    return this.page.getByTestId('response-size');
  }

  get body() {
    return this.page.getByTestId('response-body');
  }

  /** Clicks Send and waits for the proxy's answer (or failure). */
  async send(): Promise<Response> {
    const answer = this.page.waitForResponse((r) => r.url().endsWith('/api/proxy/send'));
    await this.page.getByTitle('Send (Ctrl+Enter)').click();
    return answer;
  }

  /** Clicks Send without waiting for anything. */
  async startSend(): Promise<void> {
    await this.page.getByTitle('Send (Ctrl+Enter)').click();
  }

  view(name: 'Body' | 'Headers' | 'Preview' | 'Diff' | 'History') {
    return this.page.getByRole('tablist', { name: 'Response views' }).getByRole('tab', { name });
  }

  /** The text the body view shows, with the editor's no-break spaces as blanks. */
  async bodyText(): Promise<string> {
    const text = await this.body.locator('.view-lines').innerText();
    return text.replace(/\u00a0/g, ' ');
  }

  async waitForBody(fragment: string): Promise<void> {
    await expect.poll(() => this.bodyText()).toContain(fragment);
  }
}

/** The console panel, opened through the status bar. */
export class ConsolePane {
  constructor(private readonly page: Page) {}

  get panel() {
    return this.page.locator('app-console-panel');
  }

  get entries() {
    return this.panel.getByTestId('console-entry');
  }

  async open(): Promise<void> {
    if (await this.panel.count()) return;
    await this.page.getByTitle('Toggle console (Ctrl+`)').click();
    await expect(this.panel).toBeVisible();
  }

  async expand(index: number, ...sections: ('Network' | 'Request Headers' | 'Response Headers')[]): Promise<void> {
    const entry = this.entries.nth(index);
    await entry.locator('.cp-summary').click();
    for (const title of sections) await entry.locator('.cp-section-head', { hasText: title }).click();
  }
}

/**
 * Outside the desktop host a save goes through the browser's picker when it has one; without it,
 * through a plain download that the test can catch.
 */
export async function withoutSavePicker(page: Page): Promise<void> {
  await page.addInitScript(() => {
    delete (window as unknown as { showSaveFilePicker?: unknown }).showSaveFilePicker;
  });
}

/** The proxy calls the page makes from now on. */
export function recordProxyCalls(page: Page): string[] {
  const calls: string[] = [];
  page.on('request', (r) => {
    if (r.url().includes('/api/proxy/')) calls.push(r.url());
  });
  return calls;
}

/** Clicks "Download response" and checks that it saves `served` as `name` without calling the proxy. */
export async function expectDownloadWithoutProxy(page: Page, served: Buffer, name: string): Promise<void> {
  const proxyCalls = recordProxyCalls(page);
  const download = page.waitForEvent('download');
  await page.getByRole('button', { name: 'Download response' }).click();
  const file = await download;
  expect(file.suggestedFilename()).toBe(name);
  expect(readFileSync((await file.path())!).equals(served)).toBe(true);
  expect(proxyCalls).toEqual([]);
}
