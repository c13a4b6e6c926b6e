import { Injectable } from '@angular/core';
import { TabState } from './models';
import { requestSnapshot } from './request-snapshot';

/**
 * The saved state of each request opened or saved while the request editor lives, by request id;
 * the editor forgets them when it goes. A tab's dirty mark follows from its record and these.
 */
@Injectable({ providedIn: 'root' })
export class SavedSnapshots {
  private readonly snapshots = new Map<string, string>();

  get(requestId: string): string | undefined {
    return requestId ? this.snapshots.get(requestId) : undefined;
  }

  set(requestId: string, snapshot: string): void {
    if (requestId) this.snapshots.set(requestId, snapshot);
  }

  clear(): void {
    this.snapshots.clear();
  }

  /** The mark after an edit of the content: without a saved snapshot any edit leaves the tab unsaved. */
  dirtyAfterEdit(tab: TabState): boolean {
    const saved = this.get(tab.requestId ?? '');
    return saved === undefined || saved !== requestSnapshot(tab);
  }
}
