import { provideHttpClient } from '@angular/common/http';
import { HttpTestingController, provideHttpClientTesting } from '@angular/common/http/testing';
import { ComponentFixture, TestBed } from '@angular/core/testing';
import { provideRouter } from '@angular/router';
import { CollectionService } from '../core/collection.service';
import { EnvironmentService } from '../core/environment.service';
import { GlobalVariablesService } from '../core/global-variables.service';
import { TABS_KEY, TabsService } from '../core/tabs.service';
import { LOCAL_STORAGE, SHELL_BRIDGE, ShellBridge } from '../core/tokens';
import { LAYOUT_KEY } from '../core/layout-storage.service';
import { RequestLoader } from '../core/request-loader.service';
import { SavedRequest, TabState } from '../core/models';
import { WorkspaceService } from '../core/workspace.service';
import { tabState } from '../core/testing/fakes';
import { AppComponent } from './app.component';
import { WINDOW_COMMANDS } from '../core/host-commands';

class MemoryStorage implements Storage {
  private readonly map = new Map<string, string>();
  writes: string[] = [];
  constructor(seed: Record<string, string> = {}) {
    for (const [k, v] of Object.entries(seed)) this.map.set(k, v);
  }
  get length() {
    return this.map.size;
  }
  clear() {
    this.map.clear();
  }
  getItem(key: string) {
    return this.map.get(key) ?? null;
  }
  key(i: number) {
    return [...this.map.keys()][i] ?? null;
  }
  removeItem(key: string) {
    this.map.delete(key);
  }
  setItem(key: string, value: string) {
    this.writes.push(key);
    this.map.set(key, value);
  }
}

function tab(id: string, extra: Partial<TabState> = {}): TabState {
  return tabState(id, { name: id.toUpperCase(), ...extra });
}

interface FakeBridge extends ShellBridge {
  calls: { cmd: string; args?: Record<string, unknown> }[];
  fire(event: string): void;
  fireResize(): void;
}

/** A page bridge that answers the window commands; `answers` overrides one command's answer. */
function fakeBridge(answers: Record<string, (args?: Record<string, unknown>) => unknown> = {}): FakeBridge {
  const handlers = new Map<number, (data: unknown) => void>();
  const calls: FakeBridge['calls'] = [];
  const events = new Map<number, string>();
  const bridge = {
    calls,
    metadata: { currentWindow: { label: 'main' } },
    transformCallback(fn: (data: unknown) => void) {
      handlers.set(handlers.size + 1, fn);
      return handlers.size;
    },
    async invoke<T>(cmd: string, args?: Record<string, unknown>): Promise<T> {
      calls.push({ cmd, args });
      if (cmd === WINDOW_COMMANDS.listen) events.set(args!['handler'] as number, args!['event'] as string);
      if (answers[cmd]) return (await answers[cmd](args)) as T;
      return (cmd === WINDOW_COMMANDS.isMaximized ? false : null) as T;
    },
    fire(event: string) {
      for (const [id, fn] of handlers) if (events.get(id) === event) fn({ event, payload: null });
    },
    fireResize() {
      bridge.fire('shell://resize');
    },
  };
  return bridge as unknown as FakeBridge;
}

const flushPromises = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

interface Setup {
  storage?: Record<string, string>;
  bridge?: ShellBridge | null;
  /** Answer the collections load at once (the default). */
  loaded?: boolean;
}

async function setup(options: Setup = {}) {
  const storage = new MemoryStorage(options.storage);
  TestBed.configureTestingModule({
    providers: [
      provideHttpClient(),
      provideHttpClientTesting(),
      provideRouter([]),
      { provide: LOCAL_STORAGE, useValue: storage },
      { provide: SHELL_BRIDGE, useValue: options.bridge ?? null },
    ],
  });
  const fixture: ComponentFixture<AppComponent> = TestBed.createComponent(AppComponent);
  const http = TestBed.inject(HttpTestingController);
  const el = fixture.nativeElement as HTMLElement;
  const tabs = TestBed.inject(TabsService);
  const render = () => fixture.detectChanges();
  const answerCollections = () => {
    http.expectOne('http://localhost:5555/api/collections').flush([]);
    http.expectOne('http://localhost:5555/api/requests').flush([]);
    render();
  };
  render();
  http.match('http://localhost:5555/api/environments').forEach((r) => r.flush([]));
  http.match('http://localhost:5555/api/settings/global-variables').forEach((r) => r.flush('[]'));
  if (options.loaded !== false) answerCollections();
  const button = (label: string) => el.querySelector<HTMLButtonElement>(`button[aria-label="${label}"]`);
  const tabEls = () => [...el.querySelectorAll<HTMLElement>('app-tab-item')];
  const layout = () => JSON.parse(storage.getItem(LAYOUT_KEY) ?? 'null');
  return { fixture, el, http, tabs, storage, render, answerCollections, button, tabEls, layout };
}

function keydown(init: KeyboardEventInit, target: EventTarget = document): KeyboardEvent {
  const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
  target.dispatchEvent(event);
  return event;
}

function storedTabs(list: TabState[], activeId = list[0]?.id ?? ''): Record<string, string> {
  return { [TABS_KEY]: JSON.stringify({ tabs: list, activeId }) };
}

describe('AppComponent start-up screen', () => {
  it('stays until collections and requests have loaded', async () => {
    const s = await setup({ loaded: false });
    expect(s.el.querySelector('[data-testid="startup-screen"]')).not.toBeNull();
    s.answerCollections();
    expect(s.el.querySelector('[data-testid="startup-screen"]')).toBeNull();
  });
});

describe('AppComponent sidebar layout', () => {
  it.each([100, 900])('uses a stored width of %i as stored', async (width) => {
    const s = await setup({ storage: { [LAYOUT_KEY]: JSON.stringify({ sidebarWidth: width }) } });
    expect(s.el.querySelector<HTMLElement>('aside')!.style.width).toBe(`${width}px`);
    expect(s.el.querySelector<HTMLElement>('.tb-title')!.style.width).toBe(`${width}px`);
  });

  it.each([
    [300, -200, 160],
    [300, 400, 600],
    [256, 50, 306],
  ])('clamps a drag from %i by %i to %i and stores it once on release', async (start, travel, expected) => {
    const s = await setup({ storage: { [LAYOUT_KEY]: JSON.stringify({ sidebarWidth: start, sidebarView: 'globals' }) } });
    const resizer = s.el.querySelector<HTMLElement>('.sidebar-resizer')!;
    resizer.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true, clientX: 500 }));
    document.dispatchEvent(new MouseEvent('mousemove', { clientX: 500 + travel / 2 }));
    document.dispatchEvent(new MouseEvent('mousemove', { clientX: 500 + travel }));
    s.render();
    expect(s.el.querySelector<HTMLElement>('aside')!.style.width).toBe(`${expected}px`);
    expect(s.el.querySelector('.shell')!.classList).toContain('resizing');
    expect(s.layout().sidebarWidth).toBe(start);
    document.dispatchEvent(new MouseEvent('mouseup'));
    s.render();
    expect(s.layout()).toEqual({ sidebarWidth: expected, sidebarOpen: true, sidebarView: 'globals' });
    expect(s.el.querySelector('.shell')!.classList).not.toContain('resizing');
  });

  it('toggles the sidebar by rail button and keeps the marked view while closed', async () => {
    const s = await setup();
    const aside = () => s.el.querySelector('aside')!;
    s.button('Collections')!.click();
    s.render();
    expect(aside().classList).toContain('sidebar-collapsed');
    expect(s.el.querySelector('.tb-title')).toBeNull();
    expect(s.button('Collections')!.getAttribute('aria-current')).toBe('page');
    expect(s.layout().sidebarOpen).toBe(false);

    s.button('Collections')!.click();
    s.render();
    expect(aside().classList).not.toContain('sidebar-collapsed');

    s.button('Collections')!.click();
    s.button('Environments')!.click();
    s.render();
    expect(aside().classList).not.toContain('sidebar-collapsed');
    expect(s.button('Environments')!.getAttribute('aria-current')).toBe('page');
    expect(s.button('Collections')!.getAttribute('aria-current')).toBeNull();
    expect(s.layout()).toEqual({ sidebarOpen: true, sidebarWidth: 256, sidebarView: 'environments' });
  });

  it('leaves a layout document that does not parse alone', async () => {
    const s = await setup({ storage: { [LAYOUT_KEY]: '{broken' } });
    expect(s.el.querySelector<HTMLElement>('aside')!.style.width).toBe('256px');
    s.button('Collections')!.click();
    keydown({ key: 'b', ctrlKey: true });
    s.render();
    expect(s.storage.getItem(LAYOUT_KEY)).toBe('{broken');
    expect(s.el.querySelector('aside')!.classList).not.toContain('sidebar-collapsed');
  });
});

describe('AppComponent keyboard shortcuts', () => {
  it.each([
    ['Ctrl+T opens a tab', { key: 't', ctrlKey: true }, 2, true],
    ['Ctrl+Alt+T opens a tab', { key: 't', ctrlKey: true, altKey: true }, 2, true],
    ['Ctrl+Shift+T does nothing', { key: 'T', ctrlKey: true, shiftKey: true }, 1, false],
    ['T without Ctrl does nothing', { key: 't' }, 1, false],
    ['Ctrl+D duplicates outside inputs', { key: 'd', ctrlKey: true }, 2, true],
    ['Ctrl+Q is left alone', { key: 'q', ctrlKey: true }, 1, false],
  ])('%s', async (_name, init, tabCount, prevented) => {
    const s = await setup();
    const event = keydown(init);
    expect(s.tabs.tabs().length).toBe(tabCount);
    expect(event.defaultPrevented).toBe(prevented);
  });

  it.each(['input', 'textarea'])('leaves Ctrl+D inside a %s to that element', async (tag) => {
    const s = await setup();
    const field = document.createElement(tag);
    document.body.appendChild(field);
    const event = keydown({ key: 'd', ctrlKey: true }, field);
    field.remove();
    expect(s.tabs.tabs().length).toBe(1);
    expect(event.defaultPrevented).toBe(false);
  });

  it('Ctrl+B flips and stores the sidebar; Ctrl+` flips the console without storing it', async () => {
    const s = await setup();
    expect(keydown({ key: 'b', ctrlKey: true }).defaultPrevented).toBe(true);
    s.render();
    expect(s.layout().sidebarOpen).toBe(false);
    const before = s.storage.getItem(LAYOUT_KEY);
    expect(keydown({ key: '`', ctrlKey: true }).defaultPrevented).toBe(true);
    s.render();
    expect(s.el.querySelector('.rail-btn[aria-label="Console"]')!.classList).toContain('rail-console-on');
    expect(s.storage.getItem(LAYOUT_KEY)).toBe(before);
  });
});

describe('AppComponent window frame under the desktop host', () => {
  it('shows the window buttons and reveals the window once, after the collections load', async () => {
    const bridge = fakeBridge();
    const s = await setup({ bridge, loaded: false });
    await flushPromises();
    s.render();
    expect(s.button('Minimize')).not.toBeNull();
    expect(s.button('Maximize')).not.toBeNull();
    expect(s.button('Close')).not.toBeNull();
    expect(bridge.calls.map((c) => c.cmd)).not.toContain('show_main_window');

    s.answerCollections();
    await flushPromises();
    s.render();
    expect(bridge.calls.filter((c) => c.cmd === 'show_main_window')).toEqual([{ cmd: 'show_main_window', args: undefined }]);

    // A later load does not reveal again.
    TestBed.inject(CollectionService).load().subscribe();
    s.answerCollections();
    await flushPromises();
    s.render();
    expect(bridge.calls.filter((c) => c.cmd === 'show_main_window').length).toBe(1);
  });

  it('loads the environments and the global variables again when the host restarted the service', async () => {
    const bridge = fakeBridge();
    const s = await setup({ bridge });
    await flushPromises();
    const listen = bridge.calls.find((c) => c.cmd === WINDOW_COMMANDS.listen && c.args?.['event'] === 'backend://restarted');
    expect(listen?.args?.['target']).toEqual({ kind: 'Any' });
    s.http.expectNone('http://localhost:5555/api/environments');
    bridge.fire('backend://restarted');
    s.http.expectOne('http://localhost:5555/api/environments').flush([{ id: 'e', name: 'dev', isActive: true, variablesJson: '[]' }]);
    s.http
      .expectOne('http://localhost:5555/api/settings/global-variables')
      .flush(JSON.stringify([{ key: 'g', value: '1', enabled: true }]));
    expect(TestBed.inject(EnvironmentService).active()?.name).toBe('dev');
    expect(
      TestBed.inject(GlobalVariablesService)
        .variables()
        .map((r) => r.key),
    ).toEqual(['g']);
  });

  it('still reveals the window when the maximised state cannot be read', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const bridge = fakeBridge({
      [WINDOW_COMMANDS.isMaximized]: () => Promise.reject('Command plugin:window|is_maximized not allowed by ACL'),
    });
    const s = await setup({ bridge });
    await flushPromises();
    s.render();
    expect(bridge.calls.filter((c) => c.cmd === 'show_main_window').length).toBe(1);
    expect(bridge.calls.filter((c) => c.cmd === WINDOW_COMMANDS.listen && c.args?.['event'] === 'shell://resize')).toEqual([]);
    expect(error).toHaveBeenCalled();
    error.mockRestore();
  });

  it('writes a failed reveal to the developer console', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const bridge = fakeBridge({ show_main_window: () => Promise.reject('gone') });
    const s = await setup({ bridge });
    await flushPromises();
    s.render();
    await flushPromises();
    expect(error).toHaveBeenCalledWith('Failed to reveal main window', 'gone');
    error.mockRestore();
  });

  it('re-reads the maximised state on every resize event and restores or maximises afresh', async () => {
    let maximized = false;
    const bridge = fakeBridge({ [WINDOW_COMMANDS.isMaximized]: () => maximized });
    const s = await setup({ bridge });
    await flushPromises();
    const listen = bridge.calls.find((c) => c.cmd === WINDOW_COMMANDS.listen && c.args?.['event'] === 'shell://resize')!;
    expect(listen.args).toMatchObject({ event: 'shell://resize', target: { kind: 'Window', label: 'main' } });

    maximized = true;
    bridge.fireResize();
    await flushPromises();
    s.render();
    expect(s.button('Restore')).not.toBeNull();

    s.button('Restore')!.click();
    await flushPromises();
    expect(bridge.calls.at(-1)).toEqual({ cmd: WINDOW_COMMANDS.unmaximize, args: { label: 'main' } });

    // The button asks the window, not the last known state.
    maximized = false;
    s.button('Restore')!.click();
    await flushPromises();
    expect(bridge.calls.at(-1)).toEqual({ cmd: WINDOW_COMMANDS.maximize, args: { label: 'main' } });

    s.button('Minimize')!.click();
    s.button('Close')!.click();
    await flushPromises();
    expect(bridge.calls.slice(-2).map((c) => c.cmd)).toEqual([WINDOW_COMMANDS.minimize, WINDOW_COMMANDS.close]);
  });

  it('draws no window buttons and invokes nothing in a plain browser', async () => {
    const s = await setup({ bridge: null });
    await flushPromises();
    expect(s.button('Minimize')).toBeNull();
    expect(s.button('Close')).toBeNull();
    expect(s.el.querySelector('.tb-title')!.textContent).toContain('quillon');
  });
});

describe('AppComponent main area', () => {
  const request: SavedRequest = {
    id: 'r1',
    name: 'Users',
    method: 'GET',
    url: 'http://127.0.0.1/users',
    headers: [],
    queryParams: [],
    body: '',
    bodyType: 'none',
    auth: { type: 'none' },
    inheritHeaders: true,
    inheritQueryParams: true,
    inheritAuth: true,
    skippedCollectionIds: [],
  };

  it('shows the empty workspace after the last tab closes, also from another editor', async () => {
    const s = await setup();
    TestBed.inject(WorkspaceService).show('environments');
    s.render();
    expect(s.el.querySelector<HTMLElement>('.requests-area')!.hidden).toBe(true);
    s.tabs.closeTab(s.tabs.activeId());
    s.render();
    expect(s.el.querySelector('.requests-area')).toBeNull();
    expect(s.el.querySelector('.empty-workspace')!.textContent).toContain('No open requests');
    [...s.el.querySelectorAll<HTMLButtonElement>('.empty-workspace button')][0].click();
    s.render();
    expect(s.tabs.tabs().length).toBe(1);
  });

  it('opens one tab for a saved request asked for while no tab exists, and hands it on a turn later', async () => {
    const s = await setup();
    s.tabs.closeAllTabs();
    s.render();
    const loader = TestBed.inject(RequestLoader);
    const seen: (SavedRequest | null)[] = [];
    loader.loadRequest(request);
    loader.request$.subscribe((r) => seen.push(r));
    expect(s.tabs.tabs().length).toBe(1);
    await flushPromises();
    expect(seen).toEqual([null, request]);
    expect(s.tabs.tabs().length).toBe(1);
  });

  it('switching tabs brings back the request editor and the collections panel', async () => {
    const s = await setup({ storage: storedTabs([tab('a'), tab('b')]) });
    const workspace = TestBed.inject(WorkspaceService);
    workspace.show('environments');
    s.render();
    s.tabEls()[1].click();
    s.render();
    expect(workspace.view()).toBe('collections');
    expect(workspace.mainContext()).toBe('requests');
    expect(s.el.querySelector<HTMLElement>('.requests-area')!.hidden).toBe(false);
  });
});
