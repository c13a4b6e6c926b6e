import { Injectable, inject } from '@angular/core';
import { Observable, map, tap } from 'rxjs';
import { CollectionService } from '../../core/collection.service';
import { SavedRequest, TabState } from '../../core/models';
import { requestSnapshot } from '../../core/request-snapshot';
import { RequestService } from '../../core/request.service';
import { SavedSnapshots } from '../../core/saved-snapshots';
import { TabsService } from '../../core/tabs.service';
import { createdRequestId, findCollection } from './request-editor.helpers';

/** Stores the editor's request in the back-end service, and marks the tab it was saved from. */
@Injectable()
export class RequestSave {
  private readonly collectionService = inject(CollectionService);
  private readonly requestService = inject(RequestService);
  private readonly tabs = inject(TabsService);
  private readonly snapshots = inject(SavedSnapshots);

  /** Writes a saved request over its stored copy; the collections reload afterwards, unawaited. */
  update(request: SavedRequest): Observable<void> {
    return this.requestService.save(request).pipe(
      tap(() => this.reloadCollections()),
      map(() => undefined),
    );
  }

  /**
   * Stores a new request, into the collection when one is given (the answer is the collection, so
   * the new request's id is picked out of it), else as a loose request. Yields the new id.
   */
  create(request: SavedRequest, collectionId: string | undefined): Observable<string> {
    let created: Observable<string>;
    if (collectionId) {
      const before = findCollection(this.collectionService.collections(), collectionId);
      const idsBefore = new Set((before?.requests ?? []).map((r) => r.id));
      created = this.collectionService
        .addRequestToCollection(collectionId, request)
        .pipe(map((answer) => createdRequestId(answer, idsBefore, request)));
    } else {
      created = this.requestService.save(request).pipe(map((answer) => answer.id));
    }
    return created.pipe(tap(() => this.reloadCollections()));
  }

  /**
   * Takes the snapshot of a save that succeeded as the request's saved state, and marks the tab it
   * was saved from, shown or not: clean, unless it was edited while the save was under way. A tab
   * that holds another request by then is left alone.
   */
  saved(tabId: string, fromRequestId: string, requestId: string, snapshot: string, fields: Partial<TabState>): void {
    this.snapshots.set(requestId, snapshot);
    this.tabs.patch(tabId, (tab) => {
      const held = tab.requestId ?? '';
      if (held !== fromRequestId && held !== requestId) return {};
      return { ...fields, dirty: requestSnapshot(tab) !== snapshot };
    });
  }

  /** The save dialog offers the collections as they are now. */
  reloadCollections(): void {
    this.collectionService.load().subscribe();
  }
}
