import { provideHttpClient } from '@angular/common/http';
import { provideHttpClientTesting } from '@angular/common/http/testing';
import { DOCUMENT } from '@angular/common';
import { TestBed } from '@angular/core/testing';
import { CollectionService } from './collection.service';
import { CONSOLE_MAX_ENTRIES, ConsoleService } from './console.service';
import { EnvironmentService } from './environment.service';
import { LayoutStorage } from './layout-storage.service';
import { ConsoleEntry, DEFAULT_SETTINGS, SavedRequest } from './models';
import { RequestLoader } from './request-loader.service';
import { SettingsService } from './settings.service';
import { FakeMediaQuery, MemoryStorage } from './testing/fakes';
import { LOCAL_STORAGE, WINDOW } from './tokens';
import { WorkspaceService } from './workspace.service';

let storage: MemoryStorage | null;
let media: FakeMediaQuery;

function setUp(stored: Record<string, string> = {}, systemDark = false) {
  storage = new MemoryStorage(stored);
  media = new FakeMediaQuery(systemDark);
  TestBed.configureTestingModule({
    providers: [
      provideHttpClient(),
      provideHttpClientTesting(),
      { provide: LOCAL_STORAGE, useFactory: () => storage },
      { provide: WINDOW, useValue: { matchMedia: () => media } },
    ],
  });
}

const root = () => TestBed.inject(DOCUMENT).documentElement;

describe('SettingsService', () => {
  afterEach(() => root().classList.remove('dark'));

  it.each<[string, Record<string, string>, Partial<typeof DEFAULT_SETTINGS>]>([
    ['nothing stored', {}, {}],
    ['only a theme stored', { quillon_settings: '{"theme":"dark"}' }, { theme: 'dark' }],
    ['a text that does not parse', { quillon_settings: '{theme' }, {}],
    ['an empty text', { quillon_settings: '' }, {}],
    ['stored values taken as they are', { quillon_settings: '{"maxDiffSizeMb":"big","extra":1}' }, { maxDiffSizeMb: 'big' as never }],
  ])('reads %s over the defaults', (_, stored, expected) => {
    setUp(stored);
    const settings = TestBed.inject(SettingsService).settings();
    expect(settings).toMatchObject({ ...DEFAULT_SETTINGS, ...expected });
  });

  it('a stored dark theme sets the class at creation', () => {
    setUp({ quillon_settings: '{"theme":"dark"}' });
    const service = TestBed.inject(SettingsService);
    expect(service.isDark()).toBe(true);
    expect(root().classList.contains('dark')).toBe(true);
  });

  it('"system" follows the preference; "light" ignores its changes', () => {
    setUp();
    const service = TestBed.inject(SettingsService);
    expect(root().classList.contains('dark')).toBe(false);
    media.set(true);
    expect(root().classList.contains('dark')).toBe(true);
    expect(service.isDark()).toBe(true);
    service.patch('theme', 'light');
    expect(root().classList.contains('dark')).toBe(false);
    media.set(false);
    media.set(true);
    expect(root().classList.contains('dark')).toBe(false);
    expect(service.isDark()).toBe(false);
  });

  it('patch stores the whole settings object, overwriting an unreadable text', () => {
    setUp({ quillon_settings: 'garbage' });
    const service = TestBed.inject(SettingsService);
    service.patch('requestLayout', 'stacked');
    expect(JSON.parse(storage!.getItem('quillon_settings')!)).toEqual({ ...DEFAULT_SETTINGS, requestLayout: 'stacked' });
  });

  it.each([
    ['a full storage', () => (storage!.failWrites = true)],
    ['no storage', () => (storage = null)],
  ])('with %s the failure reaches the caller, the settings stay current and the theme is not applied', (_, breakIt) => {
    setUp();
    breakIt();
    const service = TestBed.inject(SettingsService);
    expect(() => service.patch('theme', 'dark')).toThrow();
    expect(service.settings().theme).toBe('dark');
    expect(root().classList.contains('dark')).toBe(false);
  });
});

describe('WorkspaceService and LayoutStorage', () => {
  it.each([
    ['a valid view', '{"sidebarView":"globals"}', 'globals'],
    ['an unknown view', '{"sidebarView":"history"}', 'collections'],
    ['a text that does not parse', '{', 'collections'],
  ])('starts from %s', (_, text, view) => {
    setUp({ quillon_layout: text });
    expect(TestBed.inject(WorkspaceService).view()).toBe(view);
  });

  it('show replaces only its own key of the layout document', () => {
    setUp({ quillon_layout: '{"sidebarWidth":300,"splitStacked":40}' });
    TestBed.inject(WorkspaceService).show('environments');
    expect(JSON.parse(storage!.getItem('quillon_layout')!)).toEqual({
      sidebarWidth: 300,
      splitStacked: 40,
      sidebarView: 'environments',
    });
  });

  it.each(['{', '[1]', 'null'])('a stored layout %s is never overwritten, yet the view changes', (text) => {
    setUp({ quillon_layout: text });
    const workspace = TestBed.inject(WorkspaceService);
    workspace.show('globals');
    expect(workspace.view()).toBe('globals');
    expect(storage!.getItem('quillon_layout')).toBe(text);
    expect(TestBed.inject(LayoutStorage).update({ sidebarOpen: false })).toBe(false);
    expect(storage!.writes).toEqual([]);
  });

  it('an absent layout counts as an empty object', () => {
    setUp();
    expect(TestBed.inject(LayoutStorage).update({ sidebarWidth: 280 })).toBe(true);
    expect(JSON.parse(storage!.getItem('quillon_layout')!)).toEqual({ sidebarWidth: 280 });
  });

  it('mainContext follows the view and the selected collection', () => {
    setUp();
    const workspace = TestBed.inject(WorkspaceService);
    const collections = TestBed.inject(CollectionService);
    expect(workspace.mainContext()).toBe('requests');
    collections.selectedCollectionId.set('c1');
    expect(workspace.mainContext()).toBe('collection');
    workspace.show('environments');
    expect(workspace.mainContext()).toBe('environment');
    workspace.show('globals');
    expect(workspace.mainContext()).toBe('globals');
    workspace.showRequests();
    expect(collections.selectedCollectionId()).toBeNull();
    expect(workspace.mainContext()).toBe('requests');
  });

  it('showEnvironment sets the editing id and shows the environments', () => {
    setUp();
    const workspace = TestBed.inject(WorkspaceService);
    workspace.showEnvironment('e1');
    expect(TestBed.inject(EnvironmentService).editingId()).toBe('e1');
    expect(workspace.view()).toBe('environments');
  });
});

describe('ConsoleService', () => {
  const entry = (url: string) => ({ url, id: 'given' }) as unknown as ConsoleEntry;

  it('keeps 500 entries, newest first, each with a fresh id', () => {
    setUp();
    const console = TestBed.inject(ConsoleService);
    for (let i = 1; i <= CONSOLE_MAX_ENTRIES + 1; i++) console.log(entry(`u${i}`));
    const entries = console.entries();
    expect(entries).toHaveLength(500);
    expect(entries[0].url).toBe('u501');
    expect(entries[499].url).toBe('u2');
    expect(new Set(entries.map((e) => e.id)).size).toBe(500);
    expect(entries.some((e) => e.id === 'given')).toBe(false);
    console.clear();
    expect(console.entries()).toEqual([]);
  });
});

describe('RequestLoader', () => {
  it('delivers a null then the request to current subscribers only, in order', () => {
    setUp();
    const loader = TestBed.inject(RequestLoader);
    const request = { id: 'q1' } as SavedRequest;
    loader.loadRequest({ id: 'early' } as SavedRequest);
    const seen: string[] = [];
    loader.request$.subscribe((r) => seen.push(`first:${r?.id ?? null}`));
    loader.request$.subscribe((r) => seen.push(`second:${r?.id ?? null}`));
    loader.loadRequest(request);
    expect(seen).toEqual(['first:null', 'second:null', 'first:q1', 'second:q1']);
  });
});
