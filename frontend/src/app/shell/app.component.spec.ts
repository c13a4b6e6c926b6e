import { provideHttpClient } from '@angular/common/http';
import { HttpTestingController, provideHttpClientTesting } from '@angular/common/http/testing';
import { ComponentFixture, TestBed } from '@angular/core/testing';
import { provideRouter } from '@angular/router';
import { CollectionService } from '../core/collection.service';
import { SETTINGS_KEY } from '../core/settings.service';
import { TABS_KEY, TabsService } from '../core/tabs.service';
import { LOCAL_STORAGE, SHELL_BRIDGE, ShellBridge } from '../core/tokens';
import { LAYOUT_KEY } from '../core/layout-storage.service';
import { RequestLoader } from '../core/request-loader.service';
import { SavedRequest, TabState } from '../core/models';
import { WorkspaceService } from '../core/workspace.service';
import { tabState } from '../core/testing/fakes';
import { AppComponent } from './app.component';
import { WINDOW_COMMANDS } from './desktop-window';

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
  fireResize(): void;
}

/** A page bridge that answers the window commands; `answers` overrides one command's answer. */
function fakeBridge(answers: Record<string, (args?: Record<string, unknown>) => unknown> = {}): FakeBridge {
  const handlers = new Map<number, (data: unknown) => void>();
  const calls: FakeBridge['calls'] = [];
  const bridge = {
    calls,
    metadata: { currentWindow: { label: 'main' } },
    transformCallback(fn: (data: unknown) => void) {
      handlers.set(handlers.size + 1, fn);
      return handlers.size;
    },
    async invoke<T>(cmd: string, args?: Record<string, unknown>): Promise<T> {
      calls.push({ cmd, args });
      if (answers[cmd]) return (await answers[cmd](args)) as T;
      return (cmd === WINDOW_COMMANDS.isMaximized ? false : null) as T;
    },
    fireResize() {
      for (const fn of handlers.values()) fn({ event: 'shell://resize', payload: { width: 1, height: 1 } });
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
  const menuItem = (text: string) =>
    [...el.querySelectorAll<HTMLButtonElement>('.tab-ctx-menu button')].find((b) => b.textContent?.includes(text))!;
  const tabEls = () => [...el.querySelectorAll<HTMLElement>('app-tab-item')];
  const openMenu = (index: number, x = 10, y = 10) => {
    tabEls()[index].dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: x, clientY: y }));
    render();
  };
  const layout = () => JSON.parse(storage.getItem(LAYOUT_KEY) ?? 'null');
  return { fixture, el, http, tabs, storage, render, answerCollections, button, menuItem, tabEls, openMenu, layout };
}

function keydown(init: KeyboardEventInit, target: EventTarget = document): KeyboardEvent {
  const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
  target.dispatchEvent(event);
  return event;
}

function storedTabs(list: TabState[], activeId = list[0]?.id ?? ''): Record<string, string> {
  return { [TABS_KEY]: JSON.stringify({ tabs: list, activeId }) };
}

const askSetting = { [SETTINGS_KEY]: JSON.stringify({ alwaysAskBeforeClosingUnsavedTabs: true }) };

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

  it('Escape closes the tab context menu and keeps its default action', async () => {
    const s = await setup();
    s.openMenu(0);
    expect(s.el.querySelector('.tab-ctx-menu')).not.toBeNull();
    const event = keydown({ key: 'Escape', ctrlKey: true });
    s.render();
    expect(s.el.querySelector('.tab-ctx-menu')).toBeNull();
    expect(event.defaultPrevented).toBe(false);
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

  it('still reveals the window when the maximised state cannot be read', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const bridge = fakeBridge({
      [WINDOW_COMMANDS.isMaximized]: () => Promise.reject('Command plugin:window|is_maximized not allowed by ACL'),
    });
    const s = await setup({ bridge });
    await flushPromises();
    s.render();
    expect(bridge.calls.filter((c) => c.cmd === 'show_main_window').length).toBe(1);
    expect(bridge.calls.map((c) => c.cmd)).not.toContain(WINDOW_COMMANDS.listen);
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
    const listen = bridge.calls.find((c) => c.cmd === WINDOW_COMMANDS.listen)!;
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

describe('AppComponent tab strip', () => {
  const three = () => [tab('a'), tab('b'), tab('c')];

  it.each([
    [0, { left: false, right: true }],
    [1, { left: true, right: true }],
    [2, { left: true, right: false }],
  ])('disables the close-to-side entries of tab %i as its place allows', async (index, enabled) => {
    const s = await setup({ storage: storedTabs(three()) });
    s.openMenu(index);
    expect(s.menuItem('Close Tabs to the Left').disabled).toBe(!enabled.left);
    expect(s.menuItem('Close Tabs to the Right').disabled).toBe(!enabled.right);
    expect(s.menuItem('Close All But Pinned').disabled).toBe(true);
  });

  it('keeps the context menu inside the window near its bottom-right corner', async () => {
    const s = await setup();
    s.openMenu(0, window.innerWidth - 5, window.innerHeight - 5);
    const menu = s.el.querySelector<HTMLElement>('.tab-ctx-menu')!;
    expect(menu.style.left).toBe(`${window.innerWidth - 220}px`);
    expect(menu.style.top).toBe(`${window.innerHeight - 340}px`);
  });

  it('pins from the menu and draws pinned tabs first', async () => {
    const s = await setup({ storage: storedTabs(three()) });
    const pinnedEl = s.tabEls()[2];
    s.openMenu(2);
    expect(s.menuItem('Pin Tab')).toBeTruthy();
    s.menuItem('Pin Tab').click();
    s.render();
    expect(s.tabs.tabs().map((t) => t.id)).toEqual(['c', 'a', 'b']);
    expect(s.tabEls()[0].classList).toContain('req-tab-pinned');
    // The tab keeps its element (and so its rename box or focus) across pinning.
    expect(s.tabEls()[0]).toBe(pinnedEl);
    expect(s.el.querySelector('.req-tabs-sep')).not.toBeNull();
    s.openMenu(0);
    expect(s.menuItem('Unpin Tab')).toBeTruthy();
    expect(s.menuItem('Close All But Pinned').disabled).toBe(false);
  });

  it('renames with a trimmed name and refuses one of spaces', async () => {
    const s = await setup({ storage: storedTabs(three()) });
    s.openMenu(1);
    s.menuItem('Rename Tab').click();
    s.render();
    const input = s.el.querySelector<HTMLInputElement>('.rename-input')!;
    expect(input.value).toBe('B');
    const rename = () => [...s.el.querySelectorAll<HTMLButtonElement>('.rename-modal button')].find((b) => b.textContent === 'Rename')!;

    input.value = '   ';
    input.dispatchEvent(new Event('input'));
    s.render();
    expect(rename().disabled).toBe(true);
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter' }));
    s.render();
    expect(s.el.querySelector('.rename-modal')).not.toBeNull();

    input.value = '  Login  ';
    input.dispatchEvent(new Event('input'));
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter' }));
    s.render();
    expect(s.el.querySelector('.rename-modal')).toBeNull();
    expect(s.tabs.tabs()[1].name).toBe('Login');
  });

  it('closes on middle click without selecting the tab first', async () => {
    const s = await setup({ storage: storedTabs(three(), 'a') });
    s.tabEls()[1].dispatchEvent(new MouseEvent('mouseup', { bubbles: true, cancelable: true, button: 1 }));
    s.render();
    expect(s.tabs.tabs().map((t) => t.id)).toEqual(['a', 'c']);
    expect(s.tabs.activeId()).toBe('a');
  });

  it('reorders by drag and drop and refuses a drop across the pin boundary', async () => {
    const s = await setup({ storage: storedTabs([tab('p', { pinned: true }), tab('a'), tab('b')]) });
    const drag = (from: number, to: number) => {
      const items = s.tabEls();
      items[from].dispatchEvent(new Event('dragstart', { bubbles: true }));
      s.render();
      items[to].dispatchEvent(new Event('dragover', { bubbles: true, cancelable: true }));
      s.render();
      expect(items[to].classList).toContain('drag-over');
      items[to].dispatchEvent(new Event('drop', { bubbles: true, cancelable: true }));
      items[from].dispatchEvent(new Event('dragend', { bubbles: true }));
      s.render();
    };
    drag(1, 2);
    expect(s.tabs.tabs().map((t) => t.id)).toEqual(['p', 'b', 'a']);
    drag(0, 2);
    expect(s.tabs.tabs().map((t) => t.id)).toEqual(['p', 'b', 'a']);
    expect(s.el.querySelector('.drag-over, .dragging')).toBeNull();
  });

  it('shows the pinned tabs in a row of their own when the setting asks', async () => {
    const settings = { [SETTINGS_KEY]: JSON.stringify({ pinnedTabsRow: true }) };
    const s = await setup({ storage: { ...settings, ...storedTabs([tab('p', { pinned: true }), tab('a')]) } });
    const rows = s.el.querySelectorAll('.req-tabs-row');
    expect(rows.length).toBe(2);
    expect(rows[0].querySelectorAll('app-tab-item').length).toBe(1);
    expect(rows[0].querySelector('app-tab-bar-actions')).toBeNull();
    expect(rows[1].querySelector('app-tab-bar-actions')).not.toBeNull();

    s.tabs.closeTab('a');
    s.render();
    const only = s.el.querySelectorAll('.req-tabs-row');
    expect(only.length).toBe(1);
    expect(only[0].querySelector('app-tab-bar-actions')).not.toBeNull();
  });
});

describe('AppComponent closing with unsaved changes', () => {
  const saved = (id: string, dirty: boolean, extra: Partial<TabState> = {}) => tab(id, { requestId: `r-${id}`, dirty, ...extra });

  it.each([
    ['Close Tab', 0, '"A" has unsaved changes. Close anyway?', ['b', 'c']],
    ['Close All Tabs', 0, '2 tabs have unsaved changes. Close all anyway?', []],
    ['Close Other Tabs', 2, '2 other tabs have unsaved changes. Close anyway?', ['c']],
    ['Close Tabs to the Right', 0, '1 tab has unsaved changes. Close anyway?', ['a']],
    ['Close Tabs to the Left', 2, '2 tabs have unsaved changes. Close anyway?', ['c']],
  ])('%s asks first and closes on "Close Anyway"', async (entry, index, message, left) => {
    const s = await setup({ storage: { ...askSetting, ...storedTabs([saved('a', true), saved('b', true), tab('c', { dirty: true })]) } });
    s.openMenu(index);
    s.menuItem(entry).click();
    s.render();
    expect(s.el.querySelector('.tab-ctx-menu')).toBeNull();
    expect(s.el.querySelector('.modal-text')!.textContent).toBe(message);
    expect(s.tabs.tabs().length).toBe(3);
    [...s.el.querySelectorAll<HTMLButtonElement>('.rename-modal button')].find((b) => b.textContent === 'Close Anyway')!.click();
    s.render();
    expect(s.tabs.tabs().map((t) => t.id)).toEqual(left);
    expect(s.el.querySelector('.rename-modal')).toBeNull();
  });

  it('counts only unpinned tabs for "Close All But Pinned", and "Cancel" closes nothing', async () => {
    const s = await setup({
      storage: { ...askSetting, ...storedTabs([saved('p', true, { pinned: true }), saved('a', true)]) },
    });
    s.openMenu(1);
    s.menuItem('Close All But Pinned').click();
    s.render();
    expect(s.el.querySelector('.modal-text')!.textContent).toBe('1 tab has unsaved changes. Close anyway?');
    [...s.el.querySelectorAll<HTMLButtonElement>('.rename-modal button')].find((b) => b.textContent === 'Cancel')!.click();
    s.render();
    expect(s.tabs.tabs().length).toBe(2);
    expect(s.el.querySelector('.rename-modal')).toBeNull();
  });

  it.each([
    ['the setting is off', {}, [saved('a', true), tab('b')]],
    ['the tab was never saved', askSetting, [tab('a', { dirty: true }), tab('b')]],
    ['the saved tab is clean', askSetting, [saved('a', false), tab('b')]],
  ])('closes at once when %s', async (_name, settings, list) => {
    const s = await setup({ storage: { ...settings, ...storedTabs(list) } });
    s.el.querySelector<HTMLButtonElement>('app-tab-item .req-tab-close')!.click();
    s.render();
    expect(s.el.querySelector('.rename-modal')).toBeNull();
    expect(s.tabs.tabs().map((t) => t.id)).toEqual(['b']);
  });

  it('closes nothing and asks nothing for "Close Other Tabs" on the only tab', async () => {
    const s = await setup({ storage: { ...askSetting, ...storedTabs([saved('a', true)]) } });
    s.openMenu(0);
    s.menuItem('Close Other Tabs').click();
    s.render();
    expect(s.el.querySelector('.rename-modal')).toBeNull();
    expect(s.tabs.tabs().map((t) => t.id)).toEqual(['a']);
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
