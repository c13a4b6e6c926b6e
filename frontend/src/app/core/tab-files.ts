import { Injectable, signal } from '@angular/core';

/**
 * The binary body file of each tab, held in memory only, never in a tab record: the request
 * editor's choice, or the file of a history entry opened in the tab.
 */
@Injectable({ providedIn: 'root' })
export class TabFiles {
  private readonly files = signal<ReadonlyMap<string, File>>(new Map());

  get(tabId: string): File | null {
    return this.files().get(tabId) ?? null;
  }

  set(tabId: string, file: File | null): void {
    if (this.get(tabId) === file) return;
    const next = new Map(this.files());
    if (file) next.set(tabId, file);
    else next.delete(tabId);
    this.files.set(next);
  }
}
