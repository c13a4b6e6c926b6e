import { provideHttpClient } from '@angular/common/http';
import { provideHttpClientTesting } from '@angular/common/http/testing';
import { TestBed } from '@angular/core/testing';
import { FormDataEntry, TabState } from './models';
import { TabsStorage } from './tab-storage.service';
import { TabsService } from './tabs.service';
import { MemoryKeyStore, MemoryStorage, tabState as tab } from './testing/fakes';
import { SECRET_KEY_STORE } from './secrets/key-store';
import { LOCAL_STORAGE } from './tokens';

let storage: MemoryStorage;

function start(stored: Record<string, string> = {}, keyStore = new MemoryKeyStore()): TabsService {
  configure(stored, keyStore);
  return TestBed.inject(TabsService);
}

function configure(stored: Record<string, string>, keyStore: MemoryKeyStore): void {
  storage = new MemoryStorage(stored);
  TestBed.configureTestingModule({
    providers: [
      provideHttpClient(),
      provideHttpClientTesting(),
      { provide: LOCAL_STORAGE, useValue: storage },
      { provide: SECRET_KEY_STORE, useValue: keyStore },
    ],
  });
}

/** Runs the pending end-of-turn write and waits for it to be stored. */
async function flushWrites(): Promise<void> {
  await Promise.resolve();
  await TestBed.inject(TabsStorage).whenWritten();
}

const stored = (tabs: TabState[], activeId: string) => ({ quillon_tabs: JSON.stringify({ tabs, activeId }) });
const names = (service: TabsService) => service.tabs().map((t) => t.id);

function withTabs(ids: string[], activeId: string, pinned: string[] = []) {
  const service = start(
    stored(
      ids.map((id) => tab(id, pinned.includes(id) ? { pinned: true } : {})),
      activeId,
    ),
  );
  const switches: string[] = [];
  service.switch$.subscribe((id) => switches.push(id));
  return { service, switches };
}

describe('TabsService start', () => {
  it.each([
    [true, ['User-Agent:quillon/1.0.0', 'Accept:*/*', 'Cache-Control:no-cache']],
    [false, ['User-Agent:quillon/1.0.0', 'Accept:*/*']],
  ])('first start with sendNoCacheHeader %s opens one new tab', (noCache, headers) => {
    const service = start({ quillon_settings: JSON.stringify({ sendNoCacheHeader: noCache }) });
    expect(service.tabs()).toHaveLength(1);
    const only = service.tabs()[0];
    expect(only).toMatchObject({ name: 'New Request', method: 'GET', url: '', bodyType: 'none', dirty: false, response: null });
    expect(only.activeTab).toBeUndefined();
    expect(only.headers.map((h) => `${h.key}:${h.value}`)).toEqual(headers);
    expect(only.headers.every((h) => h.enabled && !!h.id)).toBe(true);
    expect(service.activeId()).toBe(only.id);
  });

  it.each([
    ['tabs that are empty', '{"tabs":[],"activeId":""}'],
    ['a text that is not JSON', 'nope'],
    ['tabs that are not a list', '{"tabs":{"a":1}}'],
    ['an empty text', ''],
    ['only entries that are no tab', '{"tabs":[null,5,{"name":"no id"}],"activeId":""}'],
  ])('a stored document with %s gives one new tab', (_, text) => {
    const service = start({ quillon_tabs: text });
    expect(service.tabs().map((t) => t.name)).toEqual(['New Request']);
  });

  it('leaves out a damaged entry and restores the others', () => {
    const service = start({ quillon_tabs: JSON.stringify({ tabs: [null, tab('b')], activeId: 'b' }) });
    expect(names(service)).toEqual(['b']);
  });

  it('restores the stored tabs and active id; an unknown active id makes the first tab active', async () => {
    expect(start(stored([tab('a'), tab('b')], 'b')).activeId()).toBe('b');
    TestBed.resetTestingModule();
    const service = start(stored([tab('a'), tab('b')], 'gone'));
    expect(service.activeId()).toBe('a');
    expect(service.activeTab()?.id).toBe('a');
    await flushWrites();
    expect(storage.writesOf('quillon_tabs')).toHaveLength(1);
  });
});

describe('TabsService operations', () => {
  it.each<[string, string, string, string[], string, string[]]>([
    ['the active middle tab', 'b', 'b', ['a', 'c'], 'c', ['c']],
    ['the active last tab', 'c', 'c', ['a', 'b'], 'b', ['b']],
    ['an inactive tab', 'a', 'c', ['a', 'b'], 'a', []],
    ['an unknown tab', 'a', 'zz', ['a', 'b', 'c'], 'a', []],
  ])('closeTab of %s', (_, active, closed, left, nowActive, emitted) => {
    const { service, switches } = withTabs(['a', 'b', 'c'], active);
    service.closeTab(closed);
    expect(names(service)).toEqual(left);
    expect(service.activeId()).toBe(nowActive);
    expect(switches).toEqual(emitted);
  });

  it('closing the only tab leaves none and announces an empty id', () => {
    const { service, switches } = withTabs(['a'], 'a');
    service.closeTab('a');
    expect(service.tabs()).toEqual([]);
    expect(service.activeId()).toBe('');
    expect(service.activeTab()).toBeNull();
    expect(switches).toEqual(['']);
  });

  it('newTab appends and activates; switchTab announces only a change', () => {
    const { service, switches } = withTabs(['a'], 'a');
    const id = service.newTab();
    expect(names(service)).toEqual(['a', id]);
    service.switchTab(id);
    service.switchTab('a');
    expect(switches).toEqual([id, 'a']);
  });

  it.each<[string, (s: TabsService) => void, string[], string, string[]]>([
    ['closeTabsToRight on the last tab', (s) => s.closeTabsToRight('c'), ['a', 'b', 'c'], 'c', []],
    ['closeTabsToLeft on the first tab', (s) => s.closeTabsToLeft('a'), ['a', 'b', 'c'], 'c', []],
    ['closeTabsToRight closing the active tab', (s) => s.closeTabsToRight('a'), ['a'], 'a', ['a']],
    ['closeTabsToLeft keeping the active tab', (s) => s.closeTabsToLeft('b'), ['b', 'c'], 'c', []],
    ['closeOtherTabs of the active tab', (s) => s.closeOtherTabs('c'), ['c'], 'c', ['c']],
    ['closeOtherTabs of an unknown tab', (s) => s.closeOtherTabs('zz'), ['a', 'b', 'c'], 'c', []],
    ['closeAllTabs', (s) => s.closeAllTabs(), [], '', ['']],
  ])('%s', (_, act, left, active, emitted) => {
    const { service, switches } = withTabs(['a', 'b', 'c'], 'c');
    act(service);
    expect(names(service)).toEqual(left);
    expect(service.activeId()).toBe(active);
    expect(switches).toEqual(emitted);
  });

  it.each<[string, string[], string[], string, string[], string, string[]]>([
    ['with the active tab unpinned activates the last pinned', ['p', 'q', 'a'], ['p', 'q'], 'a', ['p', 'q'], 'q', ['q']],
    ['with a pinned active tab keeps it', ['p', 'q', 'a'], ['p', 'q'], 'p', ['p', 'q'], 'p', []],
    ['without pinned tabs closes all', ['a', 'b'], [], 'a', [], '', ['']],
  ])('closeAllUnpinnedTabs %s', (_, ids, pinned, active, left, nowActive, emitted) => {
    const { service, switches } = withTabs(ids, active, pinned);
    service.closeAllUnpinnedTabs();
    expect(names(service)).toEqual(left);
    expect(service.activeId()).toBe(nowActive);
    expect(switches).toEqual(emitted);
  });

  it.each<[string, string[], string[], string, string, string[]]>([
    ['to the right lands after the target', ['a', 'b', 'c'], [], 'a', 'c', ['b', 'c', 'a']],
    ['to the left lands before the target', ['a', 'b', 'c'], [], 'c', 'a', ['c', 'a', 'b']],
    ['a pinned tab onto an unpinned one changes nothing', ['p', 'a', 'b'], ['p'], 'p', 'b', ['p', 'a', 'b']],
    ['onto itself changes nothing', ['a', 'b'], [], 'a', 'a', ['a', 'b']],
    ['between pinned tabs', ['p', 'q', 'a'], ['p', 'q'], 'q', 'p', ['q', 'p', 'a']],
  ])('moveTab %s', (_, ids, pinned, from, to, order) => {
    const { service } = withTabs(ids, ids[0], pinned);
    service.moveTab(from, to);
    expect(names(service)).toEqual(order);
  });

  it.each<[string, string[], string[], string, boolean, string[]]>([
    ['pinning C in P, A, B, C', ['p', 'a', 'b', 'c'], ['p'], 'c', true, ['p', 'c', 'a', 'b']],
    ['unpinning P in P, Q, A', ['p', 'q', 'a'], ['p', 'q'], 'p', false, ['q', 'p', 'a']],
    ['pinning with every other tab pinned', ['p', 'a'], ['p'], 'a', true, ['p', 'a']],
    ['unpinning the only pinned tab', ['p', 'a', 'b'], ['p'], 'p', false, ['p', 'a', 'b']],
  ])('pinTab: %s', (_, ids, pinned, id, pin, order) => {
    const { service } = withTabs(ids, 'a', pinned);
    service.pinTab(id, pin);
    expect(names(service)).toEqual(order);
    expect(service.tabs().find((t) => t.id === id)?.pinned).toBe(pin);
    expect(service.activeId()).toBe('a');
  });

  it('duplicates an independent, unsaved copy right after its source', () => {
    const source = tab('a', {
      name: 'Login (Copy)',
      requestId: 'q1',
      collectionId: 'c1',
      pinned: true,
      headers: [{ id: 'h', key: 'X', value: '1', enabled: true }],
      auth: { type: 'bearer', token: 't' },
      response: { statusCode: 200 } as TabState['response'],
      activeTab: 'headers',
    });
    const service = start(stored([source, tab('b')], 'b'));
    const events: string[] = [];
    service.flushCurrentTab$.subscribe(() => events.push('flush'));
    service.switch$.subscribe((id) => events.push(`switch:${id}`));
    const copyId = service.duplicateTab('a');
    const copy = service.tabs()[1];
    expect(names(service)).toEqual(['a', copyId, 'b']);
    expect(events).toEqual(['flush', `switch:${copyId}`]);
    expect(copy).toMatchObject({ name: 'Login (Copy)', requestId: '', dirty: true, pinned: true, activeTab: 'headers' });
    expect('collectionId' in copy).toBe(false);
    expect(copy.response).toEqual(source.response);

    service.saveState(copyId, {});
    copy.headers[0].value = 'changed in place';
    copy.auth.token = 'changed';
    expect(service.tabs()[0].headers[0].value).toBe('1');
    expect(service.tabs()[0].auth.token).toBe('t');
  });

  it('a duplicate shares the chosen file of a form-data row, not the row', () => {
    const file = new File(['x'], 'x.bin');
    const entry: FormDataEntry = { id: 'f', key: 'k', value: '', type: 'file', enabled: true, file, fileName: 'x.bin' };
    const service = start(stored([tab('a')], 'a'));
    service.saveState('a', { formDataEntries: [entry] });
    service.duplicateTab('a');
    const copied = service.tabs()[1].formDataEntries[0];
    expect(copied).not.toBe(entry);
    expect(copied.file).toBe(file);
  });

  it('duplicating an unknown tab still asks for a flush and returns an empty id', () => {
    const service = start();
    let flushed = 0;
    service.flushCurrentTab$.subscribe(() => flushed++);
    expect(service.duplicateTab('zz')).toBe('');
    expect(flushed).toBe(1);
  });

  it('saveState merges fields, setDirty sets the mark, renameTab announces the rename', () => {
    const service = start(stored([tab('a'), tab('b')], 'a'));
    const before = service.tabs();
    const renames: unknown[] = [];
    service.rename$.subscribe((e) => renames.push(e));
    service.saveState('a', { url: 'http://x', method: 'POST' });
    service.setDirty('a', true);
    service.renameTab('a', 'Renamed');
    service.renameTab('b', 'Side', true);
    service.renameTab('zz', 'Nobody');
    service.saveState('zz', { url: 'nope' });
    expect(service.tabs()[0]).toMatchObject({ url: 'http://x', method: 'POST', dirty: true, name: 'Renamed', bodyType: 'none' });
    expect(before[0]).toMatchObject({ url: '', name: 'a' });
    expect(renames).toEqual([
      { id: 'a', name: 'Renamed', fromSidebar: false },
      { id: 'b', name: 'Side', fromSidebar: true },
    ]);
  });
});

describe('TabsService persistence', () => {
  afterEach(() => vi.useRealTimers());

  it('writes once per turn, with the state at its end', async () => {
    vi.useFakeTimers({ toFake: ['queueMicrotask'] });
    const service = start(stored([tab('a')], 'a'));
    vi.runAllTicks();
    await TestBed.inject(TabsStorage).whenWritten();
    const write = vi.spyOn(TestBed.inject(TabsStorage), 'write');

    service.saveState('a', { url: 'one' });
    service.saveState('a', { url: 'two' });
    service.newTab();
    expect(write).not.toHaveBeenCalled();
    vi.runAllTicks();
    expect(write).toHaveBeenCalledTimes(1);
    await TestBed.inject(TabsStorage).whenWritten();

    const doc = JSON.parse(storage.getItem('quillon_tabs')!);
    expect(doc.tabs.map((t: TabState) => t.url)).toEqual(['two', '']);
    expect(doc.activeId).toBe(service.activeId());
  });

  it('stores a cut response body and form-data rows without files; memory keeps them whole', async () => {
    const keyStore = new MemoryKeyStore();
    const service = start({}, keyStore);
    const id = service.activeId();
    const file = new File(['x'], 'upload.txt');
    service.saveState(id, {
      response: { statusCode: 200, body: 'x'.repeat(250000) } as TabState['response'],
      formDataEntries: [{ id: 'f', key: 'doc', value: '', type: 'file', enabled: true, file, fileName: 'upload.txt' }],
    });
    await flushWrites();
    expect(service.activeTab()?.response?.body).toHaveLength(250000);
    expect(service.activeTab()?.formDataEntries[0].file).toBe(file);

    TestBed.resetTestingModule();
    // The stored response is protected, so the next start turns it back before the tabs are read.
    configure({ quillon_tabs: storage.getItem('quillon_tabs')! }, keyStore);
    await TestBed.inject(TabsStorage).restore();
    const restored = TestBed.inject(TabsService).activeTab()!;
    expect(restored.response?.body).toHaveLength(200000);
    // Cut for storage, not by the service: Download never saves the cut text, nor sends a POST again.
    expect(restored.response?.bodyCutForStorage).toBe(true);
    expect(restored.response?.bodyTruncated).toBeUndefined();
    expect(restored.formDataEntries[0]).toEqual({ id: 'f', key: 'doc', value: '', type: 'file', enabled: true, fileName: 'upload.txt' });
  });

  it('a failed write leaves the previous document and the tabs in memory', async () => {
    const service = start(stored([tab('a')], 'a'));
    await flushWrites();
    const before = storage.getItem('quillon_tabs');
    storage.failWrites = true;
    service.saveState('a', { url: 'lost' });
    await flushWrites();
    expect(storage.getItem('quillon_tabs')).toBe(before);
    expect(service.tabs()[0].url).toBe('lost');
  });
});
