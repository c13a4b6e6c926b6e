import { Injectable, effect, inject, signal, untracked } from '@angular/core';
import { Observable, Subject, Subscription } from 'rxjs';
import { HistoryService } from '../../core/history.service';
import { HistoryEntry } from '../../core/models';
import { TabsService } from '../../core/tabs.service';

/** A history entry fetched for the tab it was clicked in. */
export interface OpenedHistoryEntry {
  readonly tabId: string;
  readonly entry: HistoryEntry;
}

/**
 * Fetches the history entries the user opens, each for the tab it was clicked in, as sends belong
 * to theirs: the fetch outlives the History view and a switch to another tab, and ends unheard when
 * its tab closes. One entry at a time per tab.
 */
@Injectable({ providedIn: 'root' })
export class HistoryOpening {
  private readonly historyService = inject(HistoryService);
  private readonly tabsService = inject(TabsService);

  /** The id of the entry being fetched, by tab. */
  private readonly fetching = signal<ReadonlyMap<string, string>>(new Map());
  private readonly running = new Map<string, Subscription>();
  private readonly opened = new Subject<OpenedHistoryEntry>();
  readonly opened$: Observable<OpenedHistoryEntry> = this.opened.asObservable();

  constructor() {
    effect(() => {
      const open = new Set(this.tabsService.tabs().map((t) => t.id));
      untracked(() => {
        for (const tabId of this.fetching().keys()) if (!open.has(tabId)) this.drop(tabId);
      });
    });
  }

  /** The id of the entry being fetched for the tab, or null. */
  fetchingIn(tabId: string): string | null {
    return this.fetching().get(tabId) ?? null;
  }

  /** Fetches the whole entry; a failed fetch opens the listed one, without bodies. */
  open(tabId: string, listed: HistoryEntry): void {
    if (this.fetching().has(tabId)) return;
    this.setFetching(tabId, listed.id);
    const done = (entry: HistoryEntry) => {
      this.running.delete(tabId);
      this.setFetching(tabId, null);
      this.opened.next({ tabId, entry });
    };
    const sub = this.historyService.loadById(listed.id).subscribe({ next: done, error: () => done(listed) });
    if (!sub.closed) this.running.set(tabId, sub);
  }

  private drop(tabId: string): void {
    this.running.get(tabId)?.unsubscribe();
    this.running.delete(tabId);
    this.setFetching(tabId, null);
  }

  private setFetching(tabId: string, entryId: string | null): void {
    const next = new Map(this.fetching());
    if (entryId === null) next.delete(tabId);
    else next.set(tabId, entryId);
    this.fetching.set(next);
  }
}
