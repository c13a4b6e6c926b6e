import { DestroyRef, Signal, computed, effect, inject, signal, untracked } from '@angular/core';
import { Observable, Subscription } from 'rxjs';
import { TabsService } from './tabs.service';

export interface TabTaskHandlers<T> {
  next: (value: T) => void;
  error?: (error: unknown) => void;
}

/**
 * Work that belongs to a tab and ends later (a send, an opened history entry, a token fetch): one
 * task at a time per tab, kept while other tabs are shown, ended unheard when its tab closes. Its
 * result is meant for the tab's record, written by tab id. An empty tab id stands for work of no
 * tab, which no close ends. Made in an injection context, one per kind of work.
 */
export class TabTasks<L = true> {
  private readonly tabs = inject(TabsService);
  private readonly running = new Map<string, Subscription>();
  private readonly _labels = signal<ReadonlyMap<string, L>>(new Map());

  /** What each running task was started with, by tab. */
  readonly labels: Signal<ReadonlyMap<string, L>> = this._labels.asReadonly();
  readonly busyTabs = computed(() => new Set(this._labels().keys()));

  constructor() {
    effect(() => {
      const open = new Set(this.tabs.tabs().map((t) => t.id));
      untracked(() => {
        for (const tabId of this._labels().keys()) if (tabId && !open.has(tabId)) this.cancel(tabId);
      });
    });
    inject(DestroyRef).onDestroy(() => {
      for (const tabId of [...this._labels().keys()]) this.cancel(tabId);
    });
  }

  busy(tabId: string): boolean {
    return this._labels().has(tabId);
  }

  label(tabId: string): L | undefined {
    return this._labels().get(tabId);
  }

  /**
   * Starts the work unless the tab has a task running; false when it has. The handlers are called
   * only while the tab is still open.
   */
  start<T>(tabId: string, label: L, work: Observable<T>, handlers: TabTaskHandlers<T>): boolean {
    if (this.busy(tabId)) return false;
    this.setLabel(tabId, label);
    let settled = false;
    const settle = (): boolean => {
      settled = true;
      this.running.delete(tabId);
      this.setLabel(tabId, undefined);
      return !tabId || this.tabs.tabs().some((t) => t.id === tabId);
    };
    const sub = work.subscribe({
      next: (value) => {
        if (!settled && settle()) handlers.next(value);
      },
      error: (error: unknown) => {
        if (!settled && settle()) handlers.error?.(error);
      },
      complete: () => {
        if (!settled) settle();
      },
    });
    // Work that settled at once has already finished.
    if (!settled) this.running.set(tabId, sub);
    else sub.unsubscribe();
    return true;
  }

  /** Ends the tab's task unheard. */
  cancel(tabId: string): void {
    this.running.get(tabId)?.unsubscribe();
    this.running.delete(tabId);
    this.setLabel(tabId, undefined);
  }

  private setLabel(tabId: string, label: L | undefined): void {
    const current = this._labels();
    if (label === undefined ? !current.has(tabId) : current.get(tabId) === label) return;
    const next = new Map(current);
    if (label === undefined) next.delete(tabId);
    else next.set(tabId, label);
    this._labels.set(next);
  }
}
