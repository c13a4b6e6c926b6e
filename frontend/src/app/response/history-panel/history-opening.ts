import { Injectable, inject } from '@angular/core';
import { restoreSentBodyState } from '../../core/body-encodings';
import { HistoryService } from '../../core/history.service';
import { HistoryEntry } from '../../core/models';
import { TabFiles } from '../../core/tab-files';
import { contentOfStoredRequest, contentOfTab, tabNameOf } from '../../core/tab-mapping';
import { TabTasks } from '../../core/tab-tasks';
import { TabsService } from '../../core/tabs.service';
import { RequestDispatch } from '../request-dispatch';

/**
 * Fetches the history entries the user opens, each for the tab it was clicked in, as sends belong
 * to theirs: the fetch outlives the History view and a switch to another tab, and ends unheard when
 * its tab closes. One entry at a time per tab.
 */
@Injectable({ providedIn: 'root' })
export class HistoryOpening {
  private readonly historyService = inject(HistoryService);
  private readonly tabsService = inject(TabsService);
  private readonly files = inject(TabFiles);
  private readonly dispatch = inject(RequestDispatch);
  /** Labelled with the id of the entry being fetched. */
  private readonly tasks = new TabTasks<string>();

  /** The id of the entry being fetched for the tab, or null. */
  fetchingIn(tabId: string): string | null {
    return this.tasks.label(tabId) ?? null;
  }

  /** Fetches the whole entry; a failed fetch opens the listed one, without bodies. */
  open(tabId: string, listed: HistoryEntry): void {
    this.tasks.start(tabId, listed.id, this.historyService.loadById(listed.id), {
      next: (entry) => this.load(tabId, entry),
      error: () => this.load(tabId, listed),
    });
  }

  /** The entry's request and answer go into the tab, which keeps its name and saved identity, clean. */
  load(tabId: string, entry: HistoryEntry): void {
    const { binaryFile, ...content } = contentOfStoredRequest(entry.request, restoreSentBodyState);
    this.files.set(tabId, binaryFile);
    this.tabsService.patch(tabId, (tab) => ({ ...content, name: tabNameOf(contentOfTab(tab).saveName, content.url), dirty: false }));
    this.dispatch.landed(tabId, entry.response);
  }
}
