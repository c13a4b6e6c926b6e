import { TestBed } from '@angular/core/testing';
import { TabState } from '../../core/models';
import { tabState } from '../../core/testing/fakes';
import { TAB_DRAG_TYPE, TabItemComponent } from './tab-item.component';

function tab(extra: Partial<TabState> = {}): TabState {
  return tabState('t1', { name: 'Users', method: 'DELETE', ...extra });
}

function render(state: TabState, ids: { activeId?: string; dragTabId?: string; dragOverTabId?: string } = {}) {
  const fixture = TestBed.createComponent(TabItemComponent);
  fixture.componentRef.setInput('tab', state);
  for (const [name, value] of Object.entries(ids)) fixture.componentRef.setInput(name, value);
  fixture.detectChanges();
  const host = fixture.nativeElement as HTMLElement;
  const events: string[] = [];
  const c = fixture.componentInstance;
  c.selected.subscribe(() => events.push('selected'));
  c.close.subscribe(() => events.push('close'));
  c.middleClick.subscribe(() => events.push('middleClick'));
  c.tabContextMenu.subscribe((p) => events.push(`menu ${p.x},${p.y}`));
  return { host, events };
}

describe('TabItemComponent', () => {
  it.each([
    [tab(), {}, 'Users', ['req-tab']],
    [tab({ dirty: true }), {}, 'Users (unsaved)', ['req-tab', 'req-tab-dirty']],
    [tab({ pinned: true }), { activeId: 't1' }, 'Users', ['req-tab', 'req-tab-pinned', 'active']],
    [tab(), { dragTabId: 't1', dragOverTabId: 't1' }, 'Users', ['req-tab', 'dragging', 'drag-over']],
  ])('marks the host (%#)', (state, ids, title, classes) => {
    const { host } = render(state, ids);
    expect(host.getAttribute('title')).toBe(title);
    expect(host.getAttribute('draggable')).toBe('true');
    expect([...host.classList].sort()).toEqual([...classes].sort());
  });

  it('shows the pin, the method in its colour and the unsaved dot', () => {
    const { host } = render(tab({ pinned: true, dirty: true }));
    expect(host.querySelector('[aria-label="Pinned"]')).not.toBeNull();
    expect(host.querySelector('[aria-label="Unsaved changes"]')).not.toBeNull();
    const method = host.querySelector<HTMLElement>('.req-tab-method')!;
    expect(method.textContent).toBe('DELETE');
    expect(method.style.color).toBe('hsl(var(--method-delete))');
  });

  it('closes from its button without being selected', () => {
    const { host, events } = render(tab());
    host.querySelector<HTMLButtonElement>('button[aria-label="Close tab"]')!.click();
    expect(events).toEqual(['close']);
  });

  it.each([
    ['a middle release closes and stops the default', new MouseEvent('mouseup', { button: 1, cancelable: true }), ['middleClick'], true],
    ['a left release does nothing', new MouseEvent('mouseup', { button: 0, cancelable: true }), [], false],
    [
      'a right click opens the menu at the pointer',
      new MouseEvent('contextmenu', { clientX: 12, clientY: 34, cancelable: true }),
      ['menu 12,34'],
      true,
    ],
  ])('%s', (_name, event, expected, prevented) => {
    const { host, events } = render(tab());
    host.dispatchEvent(event);
    expect(events).toEqual(expected);
    expect(event.defaultPrevented).toBe(prevented);
  });
});

describe('TabItemComponent drag', () => {
  it('starts a move that carries the tab, so an engine that drops empty drags keeps it', () => {
    const { host } = render(tab());
    const data = new Map<string, string>();
    const transfer = { effectAllowed: 'all', setData: (type: string, value: string) => data.set(type, value) };
    const event = new Event('dragstart');
    Object.defineProperty(event, 'dataTransfer', { value: transfer });
    host.dispatchEvent(event);
    expect(transfer.effectAllowed).toBe('move');
    expect([...data]).toEqual([[TAB_DRAG_TYPE, 't1']]);
  });
});
