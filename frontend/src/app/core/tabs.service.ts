import { Injectable, computed, inject, signal } from '@angular/core';
import { Observable, Subject } from 'rxjs';
import { KeyValuePair, TabRenameEvent, TabState, uuidv4 } from './models';
import { SavedSnapshots } from './saved-snapshots';
import { SettingsService } from './settings.service';
import { blankTab } from './tab-record';
import { TabsStorage } from './tab-storage.service';

export { TAB_RESPONSE_BODY_LIMIT, TABS_KEY, truncateTabsForStorage } from './tab-storage.service';

const COPY_SUFFIX = ' (Copy)';

/** A deep copy of plain data; files and other objects that are not plain data are shared, not copied. */
function cloneData<T>(value: T): T {
  if (Array.isArray(value)) return value.map(cloneData) as T;
  if (value !== null && typeof value === 'object' && Object.getPrototypeOf(value) === Object.prototype) {
    const out: Record<string, unknown> = {};
    for (const [k, v] of Object.entries(value)) out[k] = cloneData(v);
    return out as T;
  }
  return value;
}

@Injectable({ providedIn: 'root' })
export class TabsService {
  private readonly settings = inject(SettingsService);
  private readonly storage = inject(TabsStorage);
  private readonly snapshots = inject(SavedSnapshots);

  private readonly _tabs = signal<TabState[]>([]);
  private readonly _activeId = signal('');
  private savePending = false;

  readonly tabs = this._tabs.asReadonly();
  readonly activeId = this._activeId.asReadonly();
  readonly activeTab = computed(() => {
    const tabs = this._tabs();
    return tabs.find((t) => t.id === this._activeId()) ?? tabs[0] ?? null;
  });

  private readonly switchSubject = new Subject<string>();
  private readonly renameSubject = new Subject<TabRenameEvent>();
  /** The id of the tab that has just become active; empty when the last tab closed. */
  readonly switch$: Observable<string> = this.switchSubject.asObservable();
  /** Asks the request editor to write its state into the active tab at once. */
  readonly flushCurrentTab$ = new Subject<void>();
  readonly rename$: Observable<TabRenameEvent> = this.renameSubject.asObservable();

  constructor() {
    const doc = this.storage.takeInitial();
    if (doc) {
      this._tabs.set(doc.tabs);
      this._activeId.set(doc.tabs.some((t) => t?.id === doc.activeId) ? doc.activeId : doc.tabs[0].id);
    } else {
      const tab = this.createDefaultTab();
      this._tabs.set([tab]);
      this._activeId.set(tab.id);
    }
    this.scheduleSave();
  }

  defaultHeaders(): KeyValuePair[] {
    const rows: KeyValuePair[] = [
      { id: uuidv4(), key: 'User-Agent', value: 'quillon/1.0.0', enabled: true },
      { id: uuidv4(), key: 'Accept', value: '*/*', enabled: true },
    ];
    if (this.settings.settings().sendNoCacheHeader) {
      rows.push({ id: uuidv4(), key: 'Cache-Control', value: 'no-cache', enabled: true });
    }
    return rows;
  }

  createDefaultTab(): TabState {
    return blankTab(uuidv4(), { headers: this.defaultHeaders() });
  }

  newTab(): string {
    const tab = this.createDefaultTab();
    this.setState([...this._tabs(), tab], tab.id);
    this.switchSubject.next(tab.id);
    return tab.id;
  }

  switchTab(id: string): void {
    if (id === this._activeId()) return;
    this.setState(this._tabs(), id);
    this.switchSubject.next(id);
  }

  closeTab(id: string): void {
    const tabs = this._tabs();
    const index = tabs.findIndex((t) => t.id === id);
    if (index < 0) return;
    if (tabs.length === 1) {
      this.setState([], '');
      this.switchSubject.next('');
      return;
    }
    const rest = tabs.filter((t) => t.id !== id);
    if (id !== this._activeId()) {
      this.setState(rest, this._activeId());
      return;
    }
    const next = rest[Math.min(index, rest.length - 1)].id;
    this.setState(rest, next);
    this.switchSubject.next(next);
  }

  /** Merges the fields into the tab; other fields stay. */
  saveState(id: string, fields: Partial<Omit<TabState, 'id'>>): void {
    this.updateTab(id, (t) => ({ ...t, ...fields }));
  }

  /** Writes the fields worked out from the tab's record as it is now; nothing when the tab is gone. */
  patch(id: string, change: (tab: TabState) => Partial<Omit<TabState, 'id'>>): void {
    this.updateTab(id, (t) => ({ ...t, ...change(t) }));
  }

  /** An edit of the tab's request content: the fields are merged and the dirty mark follows from them. */
  edit(id: string, change: (tab: TabState) => Partial<Omit<TabState, 'id'>>): void {
    this.updateTab(id, (t) => {
      const next = { ...t, ...change(t) };
      return { ...next, dirty: this.snapshots.dirtyAfterEdit(next) };
    });
  }

  setDirty(id: string, dirty: boolean): void {
    this.updateTab(id, (t) => ({ ...t, dirty }));
  }

  /** Inserts an independent, unsaved copy right after the tab and makes it active; empty id when there is no such tab. */
  duplicateTab(id: string): string {
    this.flushCurrentTab$.next();
    const tabs = this._tabs();
    const index = tabs.findIndex((t) => t.id === id);
    if (index < 0) return '';
    const source = tabs[index];
    const base = source.name.endsWith(COPY_SUFFIX) ? source.name.slice(0, -COPY_SUFFIX.length) : source.name;
    const { collectionId: _collectionId, ...fields } = cloneData(source);
    const copy: TabState = { ...fields, id: uuidv4(), name: base + COPY_SUFFIX, requestId: '', dirty: true };
    this.setState([...tabs.slice(0, index + 1), copy, ...tabs.slice(index + 1)], copy.id);
    this.switchSubject.next(copy.id);
    return copy.id;
  }

  closeAllTabs(): void {
    this.setState([], '');
    this.switchSubject.next('');
  }

  /** Pinned tabs close too. */
  closeOtherTabs(id: string): void {
    const tab = this._tabs().find((t) => t.id === id);
    if (!tab) return;
    this.setState([tab], id);
    this.switchSubject.next(id);
  }

  closeTabsToRight(id: string): void {
    const tabs = this._tabs();
    const index = tabs.findIndex((t) => t.id === id);
    if (index < 0 || index === tabs.length - 1) return;
    this.keep(tabs.slice(0, index + 1), id);
  }

  closeTabsToLeft(id: string): void {
    const tabs = this._tabs();
    const index = tabs.findIndex((t) => t.id === id);
    if (index <= 0) return;
    this.keep(tabs.slice(index), id);
  }

  /** Within the pinned or the unpinned group only; the tab lands at the target's former index. */
  moveTab(fromId: string, toId: string): void {
    const tabs = this._tabs();
    const from = tabs.findIndex((t) => t.id === fromId);
    const to = tabs.findIndex((t) => t.id === toId);
    if (from < 0 || to < 0 || from === to || !!tabs[from].pinned !== !!tabs[to].pinned) return;
    const next = [...tabs];
    const [moved] = next.splice(from, 1);
    next.splice(to, 0, moved);
    this.setState(next, this._activeId());
  }

  /** Pinning puts the tab after the pinned ones; unpinning puts it right after the last pinned one. */
  pinTab(id: string, pinned: boolean): void {
    const tabs = this._tabs();
    const tab = tabs.find((t) => t.id === id);
    if (!tab) return;
    const rest = tabs.filter((t) => t.id !== id);
    let at: number;
    if (pinned) {
      const firstUnpinned = rest.findIndex((t) => !t.pinned);
      at = firstUnpinned < 0 ? rest.length : firstUnpinned;
    } else {
      at = rest.map((t) => !!t.pinned).lastIndexOf(true) + 1;
    }
    rest.splice(at, 0, { ...tab, pinned });
    this.setState(rest, this._activeId());
  }

  closeAllUnpinnedTabs(): void {
    const pinned = this._tabs().filter((t) => t.pinned);
    if (pinned.length === 0) {
      this.closeAllTabs();
      return;
    }
    this.keep(pinned, pinned[pinned.length - 1].id);
  }

  renameTab(id: string, name: string, fromSidebar = false): void {
    if (!this._tabs().some((t) => t.id === id)) return;
    this.updateTab(id, (t) => ({ ...t, name }));
    this.renameSubject.next({ id, name, fromSidebar });
  }

  /** Keeps `kept`; when the active tab went, `fallbackId` becomes active. */
  private keep(kept: TabState[], fallbackId: string): void {
    if (kept.some((t) => t.id === this._activeId())) {
      this.setState(kept, this._activeId());
      return;
    }
    this.setState(kept, fallbackId);
    this.switchSubject.next(fallbackId);
  }

  private updateTab(id: string, change: (tab: TabState) => TabState): void {
    const tabs = this._tabs();
    if (!tabs.some((t) => t.id === id)) return;
    this.setState(
      tabs.map((t) => (t.id === id ? change(t) : t)),
      this._activeId(),
    );
  }

  private setState(tabs: TabState[], activeId: string): void {
    this._tabs.set(tabs);
    this._activeId.set(activeId);
    this.scheduleSave();
  }

  /** One write at the end of the turn, with the state at that moment. */
  private scheduleSave(): void {
    if (this.savePending) return;
    this.savePending = true;
    queueMicrotask(() => {
      this.savePending = false;
      this.storage.write(this._tabs(), this._activeId());
    });
  }
}
