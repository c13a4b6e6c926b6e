import { provideHttpClient } from '@angular/common/http';
import { decode as decodeBase32768 } from 'base32768';
import { HttpTestingController, provideHttpClientTesting } from '@angular/common/http/testing';
import { TestBed } from '@angular/core/testing';
import { CollectionService } from './collection.service';
import { AuthConfig, ProxyResponse, TabState } from './models';
import { SECRET_KEY_STORE } from './secrets/key-store';
import { PROTECTED_PREFIX, SecretVault } from './secrets/secret-vault';
import { TAB_RESPONSE_BODY_LIMIT, TabsStorage, giveWayOrder } from './tab-storage.service';
import { TabsService } from './tabs.service';
import { MemoryKeyStore, MemoryStorage, tabState } from './testing/fakes';
import { LOCAL_STORAGE, WEB_CRYPTO } from './tokens';

const SECRETS = {
  token: 'bearer-secret-1',
  clientSecret: 'client-secret-2',
  accessToken: 'access-token-3',
  refreshToken: 'refresh-token-4',
  authHeader: 'Bearer header-secret-5',
  apiKeyHeader: 'api-key-secret-6',
};

interface Run {
  tabs: TabsService;
  tabStorage: TabsStorage;
}

/** One run of the app: the initialiser restores, then the tabs service reads. */
async function run(
  storage: MemoryStorage,
  keyStore: MemoryKeyStore,
  options: { crypto?: Crypto | null; restore?: boolean } = {},
): Promise<Run> {
  TestBed.resetTestingModule();
  TestBed.configureTestingModule({
    providers: [
      provideHttpClient(),
      provideHttpClientTesting(),
      { provide: LOCAL_STORAGE, useValue: storage },
      { provide: SECRET_KEY_STORE, useValue: keyStore },
      { provide: WEB_CRYPTO, useValue: options.crypto === undefined ? crypto : options.crypto },
    ],
  });
  const tabStorage = TestBed.inject(TabsStorage);
  if (options.restore !== false) await tabStorage.restore();
  const tabs = TestBed.inject(TabsService);
  await settle(tabStorage);
  return { tabs, tabStorage };
}

async function settle(tabStorage: TabsStorage): Promise<void> {
  await Promise.resolve();
  await tabStorage.whenWritten();
}

const response = (allRequestHeaders: Record<string, string>): ProxyResponse => ({
  statusCode: 200,
  statusText: 'OK',
  headers: {},
  body: '',
  durationMs: 1,
  sizeBytes: 0,
  timestamp: 't',
  allRequestHeaders,
});

/** Fills the active tab with every kind of secret. */
async function fillSecrets({ tabs, tabStorage }: Run): Promise<string> {
  const id = tabs.activeId();
  tabs.saveState(id, {
    auth: {
      type: 'oauth2',
      clientId: 'public-client',
      clientSecret: SECRETS.clientSecret,
      accessToken: SECRETS.accessToken,
      refreshToken: SECRETS.refreshToken,
      expiresAt: 5,
    },
    response: response({ authorization: SECRETS.authHeader, Accept: '*/*' }),
  });
  const second = tabs.newTab();
  tabs.saveState(second, {
    auth: { type: 'apikey', key: 'x-api-key', value: 'key-value-7', addTo: 'header' },
    // The service reports the header's name in its own letter case.
    response: response({ 'X-Api-Key': SECRETS.apiKeyHeader }),
  });
  const third = tabs.newTab();
  tabs.saveState(third, { auth: { type: 'bearer', token: SECRETS.token } });
  await settle(tabStorage);
  return id;
}

const storedTabs = (storage: MemoryStorage): TabState[] => JSON.parse(storage.getItem('quillon_tabs')!).tabs;

describe('secrets in the stored tabs', () => {
  let storage: MemoryStorage;
  let keyStore: MemoryKeyStore;

  beforeEach(() => {
    storage = new MemoryStorage();
    keyStore = new MemoryKeyStore();
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
  });

  afterEach(() => vi.restoreAllMocks());

  it('stores every secret only in protected form and turns it back at the next start', async () => {
    const first = await run(storage, keyStore);
    await fillSecrets(first);
    const text = storage.getItem('quillon_tabs')!;
    for (const secret of [...Object.values(SECRETS), 'key-value-7']) expect(text).not.toContain(secret);
    const [oauth, apikey, bearer] = storedTabs(storage);
    expect(oauth.auth.clientSecret?.startsWith(PROTECTED_PREFIX)).toBe(true);
    expect(oauth.auth).toMatchObject({ clientId: 'public-client', expiresAt: 5 });
    expect(oauth.response?.allRequestHeaders?.['Accept']).toBe('*/*');
    expect(apikey.auth.value?.startsWith(PROTECTED_PREFIX)).toBe(true);
    expect(apikey.auth.key).toBe('x-api-key');
    expect(bearer.auth.token?.startsWith(PROTECTED_PREFIX)).toBe(true);
    // The in-memory tabs are never protected.
    expect(first.tabs.tabs()[2].auth.token).toBe(SECRETS.token);

    const second = await run(storage, keyStore);
    const [t1, t2, t3] = second.tabs.tabs();
    expect(t1.auth).toMatchObject({
      clientSecret: SECRETS.clientSecret,
      accessToken: SECRETS.accessToken,
      refreshToken: SECRETS.refreshToken,
    });
    expect(t1.response?.allRequestHeaders).toEqual({ authorization: SECRETS.authHeader, Accept: '*/*' });
    expect(t2.auth.value).toBe('key-value-7');
    expect(t2.response?.allRequestHeaders).toEqual({ 'X-Api-Key': SECRETS.apiKeyHeader });
    expect(t3.auth.token).toBe(SECRETS.token);
  });

  it('keeps the response the server echoed, body and headers, only in protected form', async () => {
    const first = await run(storage, keyStore);
    const id = first.tabs.activeId();
    const echoed = {
      ...response({}),
      body: '{"headers":{"Authorization":"Bearer echo-secret-1"}}',
      headers: { 'x-echo': 'echo-secret-2' },
      bodyBase64: 'ZWNoby1zZWNyZXQtMw==',
    };
    first.tabs.saveState(id, { response: echoed });
    await settle(first.tabStorage);
    const text = storage.getItem('quillon_tabs')!;
    expect(text).not.toContain('echo-secret');
    const [stored] = storedTabs(storage);
    expect(stored.response).toMatchObject({ statusCode: echoed.statusCode, sizeBytes: echoed.sizeBytes });
    expect(stored.response?.body.startsWith(PROTECTED_PREFIX)).toBe(true);
    // the exact bytes of a body stay in memory only, never stored in clear
    expect(text).not.toContain(echoed.bodyBase64);
    expect(stored.response).not.toHaveProperty('bodyBase64');
    expect(first.tabs.tabs()[0].response?.bodyBase64).toBe(echoed.bodyBase64);

    const second = await run(storage, keyStore);
    // the mark that the body was not text comes back in their place
    expect(second.tabs.tabs()[0].response).toMatchObject({ body: echoed.body, headers: echoed.headers, bytesNotKept: true });
    expect(second.tabs.tabs()[0].response).not.toHaveProperty('bodyBase64');
  });

  it('each protected value has its own IV', async () => {
    const first = await run(storage, keyStore);
    for (const id of [first.tabs.activeId(), first.tabs.newTab()]) {
      first.tabs.saveState(id, { auth: { type: 'bearer', token: 'same' } });
    }
    await settle(first.tabStorage);
    const [a, b] = storedTabs(storage);
    expect(a.auth.token).not.toBe(b.auth.token);
  });

  it('protects the API-key header that the collection chain adds, by its substituted name', async () => {
    const first = await run(storage, keyStore);
    const collections = TestBed.inject(CollectionService);
    collections.load().subscribe();
    const http = TestBed.inject(HttpTestingController);
    http.expectOne('http://localhost:5555/api/collections').flush([
      {
        id: 'c1',
        name: 'C',
        authJson: JSON.stringify({ type: 'apikey', key: '{{keyHeader}}', value: 'v', addTo: 'header' } satisfies AuthConfig),
        variablesJson: JSON.stringify([{ key: 'keyHeader', value: 'X-Team-Key', enabled: true }]),
      },
    ]);
    http.expectOne('http://localhost:5555/api/requests').flush([]);
    first.tabs.saveState(first.tabs.activeId(), {
      collectionId: 'c1',
      response: response({ 'x-team-key': 'team-secret', 'X-Other': 'plain' }),
    });
    await settle(first.tabStorage);
    const headers = storedTabs(storage)[0].response!.allRequestHeaders!;
    expect(headers['x-team-key'].startsWith(PROTECTED_PREFIX)).toBe(true);
    expect(headers['X-Other']).toBe('plain');

    // At the next start the collections are not loaded yet when the first write happens.
    const second = await run(storage, keyStore);
    expect(second.tabs.tabs()[0].response?.allRequestHeaders?.['x-team-key']).toBe('team-secret');
    expect(storage.getItem('quillon_tabs')).not.toContain('team-secret');
  });

  it('under another key, values read as empty and are never shown as ciphertext', async () => {
    await fillSecrets(await run(storage, keyStore));
    const second = await run(storage, new MemoryKeyStore());
    const [t1, t2, t3] = second.tabs.tabs();
    expect(t1.auth).toMatchObject({ clientSecret: '', accessToken: '', refreshToken: '', clientId: 'public-client' });
    expect(t1.response?.allRequestHeaders).toEqual({ authorization: '', Accept: '*/*' });
    expect(t2.response?.allRequestHeaders).toEqual({ 'X-Api-Key': '' });
    expect(t3.auth.token).toBe('');
    // Nothing that cannot be read is written back.
    expect(storage.getItem('quillon_tabs')).not.toContain(PROTECTED_PREFIX);
  });

  it('with the key unavailable, stored protected values are kept; a new secret is stored empty', async () => {
    await fillSecrets(await run(storage, keyStore));
    const protectedBefore = storedTabs(storage)[0].auth.clientSecret;
    keyStore.fail = true;
    const second = await run(storage, keyStore);
    expect(second.tabs.tabs()[0].auth.clientSecret).toBe('');
    second.tabs.saveState(second.tabs.tabs()[2].id, { auth: { type: 'bearer', token: 'typed-while-locked' } });
    second.tabs.newTab();
    await settle(second.tabStorage);
    const [t1, , t3] = storedTabs(storage);
    expect(t1.auth.clientSecret).toBe(protectedBefore);
    expect(t1.response?.allRequestHeaders?.['authorization'].startsWith(PROTECTED_PREFIX)).toBe(true);
    expect(t3.auth.token).toBe('');
    expect(storage.getItem('quillon_tabs')).not.toContain('typed-while-locked');

    // When the key is back, the kept values turn back.
    keyStore.fail = false;
    const third = await run(storage, keyStore);
    expect(third.tabs.tabs()[0].auth.clientSecret).toBe(SECRETS.clientSecret);
  });

  it('without WebCrypto secrets are stored empty, never in clear, and earlier protected values are kept', async () => {
    await fillSecrets(await run(storage, keyStore));
    const kept = storedTabs(storage)[2].auth.token;
    const second = await run(storage, keyStore, { crypto: null });
    expect(second.tabs.tabs()[2].auth.token).toBe('');
    const id = second.tabs.newTab();
    second.tabs.saveState(id, { auth: { type: 'basic', username: 'u', password: 'pw-in-clear?' } });
    await settle(second.tabStorage);
    const stored = storedTabs(storage);
    expect(stored[2].auth.token).toBe(kept);
    expect(stored[3].auth).toEqual({ type: 'basic', username: 'u', password: '' });
  });

  it.each([
    ['no key can be made', { fail: true, crypto: undefined }],
    ['WebCrypto is missing', { fail: false, crypto: null }],
  ])('when %s, secrets are stored empty and a response stays in memory only, its tab saying so', async (_, how) => {
    keyStore.fail = how.fail;
    const first = await run(storage, keyStore, { crypto: how.crypto });
    const id = first.tabs.activeId();
    const echoed = { ...response({ Authorization: 'Bearer typed-1' }), body: '{"token":"typed-1"}', headers: { 'x-echo': 'typed-1' } };
    first.tabs.saveState(id, { auth: { type: 'basic', username: 'u', password: 'typed-2' }, response: echoed });
    await settle(first.tabStorage);
    expect(storage.getItem('quillon_tabs')).not.toMatch(/typed-/);
    const [stored] = storedTabs(storage);
    expect(stored.auth).toEqual({ type: 'basic', username: 'u', password: '' });
    expect(stored.response).toBeNull();
    expect(stored.responseNotKept).toBe(true);
    expect(first.tabs.tabs()[0].response).toBe(echoed);

    // The next start, with the key working: the tab says its response was not kept, until one is.
    const second = await run(storage, new MemoryKeyStore());
    expect(second.tabs.tabs()[0]).toMatchObject({ response: null, responseNotKept: true });
    second.tabs.saveState(id, { response: echoed });
    await settle(second.tabStorage);
    const [kept] = storedTabs(storage);
    expect(kept.response?.body.startsWith(PROTECTED_PREFIX)).toBe(true);
    expect(kept.responseNotKept).toBeUndefined();
  });

  it('a secret the user clears is not brought back from the kept protected form', async () => {
    await fillSecrets(await run(storage, keyStore));
    keyStore.fail = true;
    const second = await run(storage, keyStore, { crypto: null });
    const id = second.tabs.tabs()[2].id;
    second.tabs.saveState(id, { auth: { type: 'bearer', token: 'x' } });
    await settle(second.tabStorage);
    second.tabs.saveState(id, { auth: { type: 'bearer', token: '' } });
    await settle(second.tabStorage);
    expect(storedTabs(storage)[2].auth.token).toBe('');
  });

  it('without a restore the tabs service still never shows ciphertext and keeps it stored', async () => {
    await fillSecrets(await run(storage, keyStore));
    const kept = storedTabs(storage)[2].auth.token;
    const second = await run(storage, keyStore, { restore: false });
    expect(second.tabs.tabs()[2].auth.token).toBe('');
    expect(storedTabs(storage)[2].auth.token).toBe(kept);
  });

  it('a plain value found in a secret field is protected at the next write', async () => {
    const plain = { tabs: [{ id: 'a', name: 'a', auth: { type: 'bearer', token: 'old-clear' }, headers: [] }], activeId: 'a' };
    storage.setItem('quillon_tabs', JSON.stringify(plain));
    const first = await run(storage, keyStore);
    expect(first.tabs.tabs()[0].auth.token).toBe('old-clear');
    expect(storage.getItem('quillon_tabs')).not.toContain('old-clear');
  });

  it('writes land in the order they were made, however long protection takes', async () => {
    const first = await run(storage, keyStore);
    const vault = TestBed.inject(SecretVault);
    const protect = vault.protect.bind(vault);
    vi.spyOn(vault, 'protect').mockImplementation(async (plain) => {
      if (plain === 'slow') await new Promise((r) => setTimeout(r, 30));
      return protect(plain);
    });
    const id = first.tabs.activeId();
    first.tabs.saveState(id, { auth: { type: 'bearer', token: 'slow' }, url: 'first' });
    await Promise.resolve();
    first.tabs.saveState(id, { auth: { type: 'bearer', token: 'fast' }, url: 'second' });
    await settle(first.tabStorage);
    const urls = storage.writesOf('quillon_tabs').map((w) => JSON.parse(w).tabs[0].url);
    expect(urls.slice(-2)).toEqual(['first', 'second']);
  });
});

describe('SecretVault', () => {
  function vault(keyStore = new MemoryKeyStore(), webCrypto: Crypto | null = crypto): SecretVault {
    TestBed.resetTestingModule();
    TestBed.configureTestingModule({
      providers: [
        { provide: SECRET_KEY_STORE, useValue: keyStore },
        { provide: WEB_CRYPTO, useValue: webCrypto },
      ],
    });
    return TestBed.inject(SecretVault);
  }

  beforeEach(() => vi.spyOn(console, 'error').mockImplementation(() => undefined));
  afterEach(() => vi.restoreAllMocks());

  it('makes a non-extractable AES-GCM key on first use', async () => {
    const keyStore = new MemoryKeyStore();
    await vault(keyStore).protect('x');
    expect(keyStore.key?.extractable).toBe(false);
    expect(keyStore.key?.algorithm).toMatchObject({ name: 'AES-GCM', length: 256 });
  });

  it('a key store that never answers counts as unavailable', async () => {
    vi.useFakeTimers();
    try {
      const v = vault({ getOrCreate: () => new Promise(() => undefined) } as unknown as MemoryKeyStore);
      const opened = v.unprotect(`${PROTECTED_PREFIX}AAAAAAAAAAAAAAAAAAAAAAAA`);
      await vi.advanceTimersByTimeAsync(3000);
      expect(await opened).toEqual({ status: 'unavailable' });
    } finally {
      vi.useRealTimers();
    }
  });

  it('a key store that answers late is used once it has answered', async () => {
    vi.useFakeTimers();
    try {
      const store = new MemoryKeyStore();
      let answer = (): void => undefined;
      const slow = new Promise<void>((resolve) => (answer = resolve));
      const v = vault({
        getOrCreate: async (make: () => Promise<CryptoKey>) => {
          await slow;
          return store.getOrCreate(make);
        },
      } as MemoryKeyStore);
      const first = v.protect('token');
      await vi.advanceTimersByTimeAsync(3000);
      expect(await first).toBeNull();
      answer();
      vi.useRealTimers();
      const sealed = await v.protect('token');
      expect(sealed).not.toBeNull();
      expect(await v.unprotect(sealed!)).toEqual({ status: 'ok', value: 'token' });
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    ['a damaged value', (p: string) => p.slice(0, -4) + 'AAAA'],
    ['a value that is not Base64', () => `${PROTECTED_PREFIX}***`],
    ['a value too short to hold an IV', () => `${PROTECTED_PREFIX}AAAA`],
  ])('%s cannot be turned back', async (_, damage) => {
    const v = vault();
    const sealed = (await v.protect('secret'))!;
    expect(await v.unprotect(sealed)).toEqual({ status: 'ok', value: 'secret' });
    expect(await v.unprotect(damage(sealed))).toEqual({ status: 'failed' });
  });

  it('round-trips text beyond ASCII', async () => {
    const v = vault();
    const text = 'pässwörd ✓ 🔑';
    expect(await v.unprotect((await v.protect(text))!)).toEqual({ status: 'ok', value: text });
  });
});

describe('stored tabs within the storage quota', () => {
  let storage: MemoryStorage;
  let keyStore: MemoryKeyStore;
  const big = `[${`{"text":"${'x'.repeat(60)}"},`.repeat(3000)}{}]`;

  beforeEach(() => {
    storage = new MemoryStorage();
    keyStore = new MemoryKeyStore();
  });

  /** Tabs a to e, each with an answer of about 200 KB; the tabs are shown in the order given. */
  async function fiveAnswers(shown: string[]): Promise<Run> {
    const first = await run(storage, keyStore);
    const start = first.tabs.activeId();
    for (const id of ['a', 'b', 'c', 'd', 'e']) {
      const tab = first.tabs.newTab();
      first.tabs.renameTab(tab, id);
      first.tabs.saveState(tab, { url: `http://x/${id}`, response: { ...response({}), body: big } });
    }
    first.tabs.closeTab(start);
    const byName = new Map(first.tabs.tabs().map((t) => [t.name, t.id]));
    for (const name of shown) {
      first.tabs.switchTab(byName.get(name)!);
      await settle(first.tabStorage);
    }
    return first;
  }

  it('a 200,000-character body stores in little more than half as many characters', async () => {
    const first = await run(storage, keyStore);
    const body = 'y'.repeat(TAB_RESPONSE_BODY_LIMIT);
    first.tabs.saveState(first.tabs.activeId(), { response: { ...response({}), body } });
    await settle(first.tabStorage);
    // Base64 took 4 characters for 3 bytes: about 268,000 here.
    expect(storedTabs(storage)[0].response!.body.length).toBeLessThan(107_000);
    const second = await run(storage, keyStore);
    expect(second.tabs.tabs()[0].response?.body).toBe(body);
  });

  it('reads values protected in the earlier Base64 form', async () => {
    await run(storage, keyStore);
    const vault = TestBed.inject(SecretVault);
    const sealed = (await vault.protect('old-secret'))!;
    // Same IV and ciphertext, in the earlier encoding.
    const raw = decodeBase32768(sealed.slice(PROTECTED_PREFIX.length));
    const legacy = `qlp1:${btoa(String.fromCharCode(...raw))}`;
    expect(await vault.unprotect(legacy)).toEqual({ status: 'ok', value: 'old-secret' });
  });

  it('when the tabs do not fit, answers give way, the least recently shown first; every tab and edit stays', async () => {
    await fiveAnswers(['c', 'a', 'e']);
    // Room for two of the five answers.
    storage.quota = Math.floor(storage.getItem('quillon_tabs')!.length * 0.5);
    const second = await run(storage, keyStore);
    const ids = new Map(second.tabs.tabs().map((t) => [t.name, t.id]));
    for (const name of ['c', 'a', 'e']) {
      second.tabs.switchTab(ids.get(name)!);
      await settle(second.tabStorage);
    }
    second.tabs.saveState(ids.get('b')!, { url: 'http://x/b-edited' });
    await settle(second.tabStorage);

    const stored = storedTabs(storage);
    expect(stored.map((t) => t.name)).toEqual(['a', 'b', 'c', 'd', 'e']);
    expect(stored.map((t) => t.url)).toEqual(['http://x/a', 'http://x/b-edited', 'http://x/c', 'http://x/d', 'http://x/e']);
    // b and d were never shown in this run, then c went before a and e.
    expect(stored.map((t) => (t.response ? 'kept' : t.responseNotKept ? 'not kept' : 'none'))).toEqual([
      'kept',
      'not kept',
      'not kept',
      'not kept',
      'kept',
    ]);
    expect(JSON.parse(storage.getItem('quillon_tabs')!).activeId).toBe(ids.get('e'));
    expect(second.tabStorage.answersGaveWay()).toBe(true);
    // The tabs in memory keep their answers.
    expect(second.tabs.tabs().every((t) => t.response?.body.length)).toBe(true);

    const third = await run(storage, keyStore);
    const restored = third.tabs.tabs();
    expect(restored.map((t) => [t.name, !!t.response, t.responseNotKept === true])).toEqual([
      ['a', true, false],
      ['b', false, true],
      ['c', false, true],
      ['d', false, true],
      ['e', true, false],
    ]);
    expect(third.tabs.activeId()).toBe(ids.get('e'));
  });

  it('a storage that refuses for another reason keeps the previous document and gives no answer away', async () => {
    const first = await fiveAnswers(['a']);
    const before = storage.getItem('quillon_tabs');
    vi.spyOn(storage, 'setItem').mockImplementation(() => {
      throw new DOMException('denied', 'SecurityError');
    });
    first.tabs.saveState(first.tabs.activeId(), { url: 'lost' });
    await settle(first.tabStorage);
    expect(storage.getItem('quillon_tabs')).toBe(before);
    expect(first.tabStorage.answersGaveWay()).toBe(false);
  });

  it('a body stored cut by an earlier build reads as cut for storage, not by the service', async () => {
    const body = 'z'.repeat(TAB_RESPONSE_BODY_LIMIT);
    const doc = { tabs: [tabState('a', { response: { ...response({}), body, bodyTruncated: true } })], activeId: 'a' };
    storage.setItem('quillon_tabs', JSON.stringify(doc));
    const first = await run(storage, keyStore);
    expect(first.tabs.tabs()[0].response).toMatchObject({ body, bodyCutForStorage: true });
  });
});

describe('giveWayOrder', () => {
  const withAnswer = (id: string) => tabState(id, { response: response({}) });
  it.each([
    ['never shown: strip order', ['a', 'b', 'c'], [], ['a', 'b', 'c']],
    ['the least recently shown first', ['a', 'b', 'c'], ['b', 'a', 'c'], ['b', 'a', 'c']],
    ['tabs not shown in this run before shown ones', ['a', 'b', 'c', 'd'], ['c', 'a'], ['b', 'd', 'c', 'a']],
    ['ids of closed tabs count for nothing', ['a', 'b'], ['gone', 'b'], ['a', 'b']],
  ])('%s', (_, ids, shown, order) => {
    const tabs = ids.map(withAnswer);
    expect(giveWayOrder(tabs, shown).map((i) => tabs[i].id)).toEqual(order);
  });

  it('only tabs with a stored answer give way', () => {
    const tabs = [tabState('a'), withAnswer('b'), tabState('c', { responseNotKept: true }), withAnswer('d')];
    expect(giveWayOrder(tabs, ['d', 'b'])).toEqual([3, 1]);
  });
});
