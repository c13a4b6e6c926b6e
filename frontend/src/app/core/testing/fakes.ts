// Fakes of browser facilities for unit tests.
import type { TestRequest } from '@angular/common/http/testing';
import { Collection, TabState } from '../models';
import { blankTab } from '../tab-record';

/**
 * A local storage held in memory; `failWrites` makes every write throw like a full storage, and
 * `quota` refuses a write that would take the keys and values past that many characters, as
 * Chromium counts them.
 */
export class MemoryStorage implements Storage {
  private readonly items = new Map<string, string>();
  failWrites = false;
  quota = Number.POSITIVE_INFINITY;
  readonly writes: { key: string; value: string }[] = [];

  constructor(initial: Record<string, string> = {}) {
    for (const [k, v] of Object.entries(initial)) this.items.set(k, v);
  }

  get length(): number {
    return this.items.size;
  }

  clear(): void {
    this.items.clear();
  }

  getItem(key: string): string | null {
    return this.items.has(key) ? (this.items.get(key) as string) : null;
  }

  key(index: number): string | null {
    return [...this.items.keys()][index] ?? null;
  }

  removeItem(key: string): void {
    this.items.delete(key);
  }

  setItem(key: string, value: string): void {
    if (this.failWrites) throw new DOMException('Quota exceeded', 'QuotaExceededError');
    let size = key.length + String(value).length;
    for (const [k, v] of this.items) if (k !== key) size += k.length + v.length;
    if (size > this.quota) throw new DOMException('Quota exceeded', 'QuotaExceededError');
    this.writes.push({ key, value });
    this.items.set(key, String(value));
  }

  writesOf(key: string): string[] {
    return this.writes.filter((w) => w.key === key).map((w) => w.value);
  }
}

/** A media query whose match the test flips. */
export class FakeMediaQuery {
  private readonly listeners: (() => void)[] = [];

  constructor(public matches: boolean) {}

  addEventListener(_type: 'change', listener: () => void): void {
    this.listeners.push(listener);
  }

  removeEventListener(): void {
    // Not needed: the services listen for the whole run.
  }

  set(matches: boolean): void {
    this.matches = matches;
    for (const l of this.listeners) l();
  }
}

/** A key store held in memory; `fail` makes it unavailable like a blocked IndexedDB. */
export class MemoryKeyStore {
  key?: CryptoKey;
  fail = false;

  async getOrCreate(create: () => Promise<CryptoKey>): Promise<CryptoKey> {
    if (this.fail) throw new Error('key store unavailable');
    this.key ??= await create();
    return this.key;
  }
}

/** A tab with every field at its plain default, named by its id, for tests to override. */
export function tabState(id: string, fields: Partial<TabState> = {}): TabState {
  return blankTab(id, { name: id, ...fields });
}

/** A collection with every field at its plain default, named by its id, for tests to override. */
export function collectionOf(id: string, fields: Partial<Collection> = {}): Collection {
  return {
    id,
    name: id,
    children: [],
    requests: [],
    headers: [],
    queryParams: [],
    auth: { type: 'none' },
    variables: [],
    inheritHeaders: true,
    inheritQueryParams: true,
    inheritAuth: true,
    inheritVariables: true,
    ...fields,
  };
}

/** The text's UTF-8 bytes in an ArrayBuffer of this realm, which the testing backend insists on. */
export function bytesOf(text: string): ArrayBuffer {
  const encoded = new TextEncoder().encode(text);
  const bytes = new ArrayBuffer(encoded.length);
  new Uint8Array(bytes).set(encoded);
  return bytes;
}

/** The proxy's answer is read as bytes: the request flushes a value as its JSON bytes, the way the service sends it. */
export function answeredAsBytes(req: TestRequest): TestRequest {
  const flush = req.flush.bind(req);
  req.flush = (body, opts) => flush(body === null || body instanceof ArrayBuffer ? body : bytesOf(JSON.stringify(body)), opts);
  return req;
}
