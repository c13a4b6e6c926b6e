import { provideHttpClient } from '@angular/common/http';
import { provideHttpClientTesting } from '@angular/common/http/testing';
import { TestBed } from '@angular/core/testing';
import { TabState } from '../../core/models';
import { SETTINGS_KEY } from '../../core/settings.service';
import { TABS_KEY, TabsService } from '../../core/tabs.service';
import { MemoryStorage, tabState } from '../../core/testing/fakes';
import { LOCAL_STORAGE, WINDOW } from '../../core/tokens';
import { TabStripComponent } from './tab-strip.component';

/** The window the strip measures against; the menu is kept inside it. */
const WINDOW_SIZE = { innerWidth: 800, innerHeight: 600 };

function tab(id: string, extra: Partial<TabState> = {}): TabState {
  return tabState(id, { name: id.toUpperCase(), ...extra });
}

function storedTabs(list: TabState[], activeId = list[0]?.id ?? ''): Record<string, string> {
  return { [TABS_KEY]: JSON.stringify({ tabs: list, activeId }) };
}

const askSetting = { [SETTINGS_KEY]: JSON.stringify({ alwaysAskBeforeClosingUnsavedTabs: true }) };

function setup(storage: Record<string, string> = {}) {
  TestBed.configureTestingModule({
    providers: [
      provideHttpClient(),
      provideHttpClientTesting(),
      { provide: LOCAL_STORAGE, useValue: new MemoryStorage(storage) },
      { provide: WINDOW, useValue: WINDOW_SIZE },
    ],
  });
  const fixture = TestBed.createComponent(TabStripComponent);
  const el = fixture.nativeElement as HTMLElement;
  const tabs = TestBed.inject(TabsService);
  const render = () => fixture.detectChanges();
  render();
  const menuItem = (text: string) =>
    [...el.querySelectorAll<HTMLButtonElement>('.tab-ctx-menu button')].find((b) => b.textContent?.includes(text))!;
  const modalButton = (text: string) =>
    [...el.querySelectorAll<HTMLButtonElement>('.rename-modal button')].find((b) => b.textContent === text)!;
  const tabEls = () => [...el.querySelectorAll<HTMLElement>('app-tab-item')];
  const openMenu = (index: number, x = 10, y = 10) => {
    tabEls()[index].dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: x, clientY: y }));
    render();
  };
  return { fixture, el, tabs, render, menuItem, modalButton, tabEls, openMenu };
}

describe('TabStripComponent', () => {
  const three = () => [tab('a'), tab('b'), tab('c')];

  it.each([
    [0, { left: false, right: true }],
    [1, { left: true, right: true }],
    [2, { left: true, right: false }],
  ])('disables the close-to-side entries of tab %i as its place allows', (index, enabled) => {
    const s = setup(storedTabs(three()));
    s.openMenu(index);
    expect(s.menuItem('Close Tabs to the Left').disabled).toBe(!enabled.left);
    expect(s.menuItem('Close Tabs to the Right').disabled).toBe(!enabled.right);
    expect(s.menuItem('Close All But Pinned').disabled).toBe(true);
  });

  it('keeps the context menu inside the window near its bottom-right corner', () => {
    const s = setup();
    s.openMenu(0, WINDOW_SIZE.innerWidth - 5, WINDOW_SIZE.innerHeight - 5);
    const menu = s.el.querySelector<HTMLElement>('.tab-ctx-menu')!;
    expect(menu.style.left).toBe(`${WINDOW_SIZE.innerWidth - 220}px`);
    expect(menu.style.top).toBe(`${WINDOW_SIZE.innerHeight - 340}px`);
  });

  it('Escape on the document closes the context menu, with or without Ctrl, and keeps its default action', () => {
    const s = setup();
    for (const ctrlKey of [false, true]) {
      s.openMenu(0);
      expect(s.el.querySelector('.tab-ctx-menu')).not.toBeNull();
      const event = new KeyboardEvent('keydown', { key: 'Escape', ctrlKey, bubbles: true, cancelable: true });
      document.dispatchEvent(event);
      s.render();
      expect(s.el.querySelector('.tab-ctx-menu')).toBeNull();
      expect(event.defaultPrevented).toBe(false);
    }
  });

  it('pins from the menu and draws pinned tabs first', () => {
    const s = setup(storedTabs(three()));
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

  it('renames with a trimmed name and refuses one of spaces', () => {
    const s = setup(storedTabs(three()));
    s.openMenu(1);
    s.menuItem('Rename Tab').click();
    s.render();
    const input = s.el.querySelector<HTMLInputElement>('.rename-input')!;
    expect(input.value).toBe('B');

    input.value = '   ';
    input.dispatchEvent(new Event('input'));
    s.render();
    expect(s.modalButton('Rename').disabled).toBe(true);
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

  it('closes on middle click without selecting the tab first', () => {
    const s = setup(storedTabs(three(), 'a'));
    s.tabEls()[1].dispatchEvent(new MouseEvent('mouseup', { bubbles: true, cancelable: true, button: 1 }));
    s.render();
    expect(s.tabs.tabs().map((t) => t.id)).toEqual(['a', 'c']);
    expect(s.tabs.activeId()).toBe('a');
  });

  it('reorders by drag and drop and refuses a drop across the pin boundary', () => {
    const s = setup(storedTabs([tab('p', { pinned: true }), tab('a'), tab('b')]));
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

  it('shows the pinned tabs in a row of their own when the setting asks', () => {
    const settings = { [SETTINGS_KEY]: JSON.stringify({ pinnedTabsRow: true }) };
    const s = setup({ ...settings, ...storedTabs([tab('p', { pinned: true }), tab('a')]) });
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

describe('TabStripComponent closing with unsaved changes', () => {
  const saved = (id: string, dirty: boolean, extra: Partial<TabState> = {}) => tab(id, { requestId: `r-${id}`, dirty, ...extra });

  it.each([
    ['Close Tab', 0, '"A" has unsaved changes. Close anyway?', ['b', 'c']],
    ['Close All Tabs', 0, '2 tabs have unsaved changes. Close all anyway?', []],
    ['Close Other Tabs', 2, '2 other tabs have unsaved changes. Close anyway?', ['c']],
    ['Close Tabs to the Right', 0, '1 tab has unsaved changes. Close anyway?', ['a']],
    ['Close Tabs to the Left', 2, '2 tabs have unsaved changes. Close anyway?', ['c']],
  ])('%s asks first and closes on "Close Anyway"', (entry, index, message, left) => {
    const s = setup({ ...askSetting, ...storedTabs([saved('a', true), saved('b', true), tab('c', { dirty: true })]) });
    s.openMenu(index);
    s.menuItem(entry).click();
    s.render();
    expect(s.el.querySelector('.tab-ctx-menu')).toBeNull();
    expect(s.el.querySelector('.dialog-text')!.textContent).toBe(message);
    expect(s.tabs.tabs().length).toBe(3);
    s.modalButton('Close Anyway').click();
    s.render();
    expect(s.tabs.tabs().map((t) => t.id)).toEqual(left);
    expect(s.el.querySelector('.rename-modal')).toBeNull();
  });

  it('counts only unpinned tabs for "Close All But Pinned", and "Cancel" closes nothing', () => {
    const s = setup({ ...askSetting, ...storedTabs([saved('p', true, { pinned: true }), saved('a', true)]) });
    s.openMenu(1);
    s.menuItem('Close All But Pinned').click();
    s.render();
    expect(s.el.querySelector('.dialog-text')!.textContent).toBe('1 tab has unsaved changes. Close anyway?');
    s.modalButton('Cancel').click();
    s.render();
    expect(s.tabs.tabs().length).toBe(2);
    expect(s.el.querySelector('.rename-modal')).toBeNull();
  });

  it.each([
    ['the setting is off', {}, [saved('a', true), tab('b')]],
    ['the tab was never saved', askSetting, [tab('a', { dirty: true }), tab('b')]],
    ['the saved tab is clean', askSetting, [saved('a', false), tab('b')]],
  ])('closes at once when %s', (_name, settings, list) => {
    const s = setup({ ...settings, ...storedTabs(list) });
    s.el.querySelector<HTMLButtonElement>('app-tab-item .req-tab-close')!.click();
    s.render();
    expect(s.el.querySelector('.rename-modal')).toBeNull();
    expect(s.tabs.tabs().map((t) => t.id)).toEqual(['b']);
  });

  it('closes nothing and asks nothing for "Close Other Tabs" on the only tab', () => {
    const s = setup({ ...askSetting, ...storedTabs([saved('a', true)]) });
    s.openMenu(0);
    s.menuItem('Close Other Tabs').click();
    s.render();
    expect(s.el.querySelector('.rename-modal')).toBeNull();
    expect(s.tabs.tabs().map((t) => t.id)).toEqual(['a']);
  });
});
