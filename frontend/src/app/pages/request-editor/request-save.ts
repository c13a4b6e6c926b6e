import { Injectable, inject } from '@angular/core';
import { Observable, map, tap } from 'rxjs';
import { CollectionService } from '../../core/collection.service';
import { SavedRequest } from '../../core/models';
import { RequestService } from '../../core/request.service';
import { createdRequestId, findCollection } from './request-editor.helpers';

/**
 * Stores the editor's request in the back-end service. Provided by the editor; it keeps the saved
 * snapshots, which live as long as the editor does.
 */
@Injectable()
export class RequestSave {
  private readonly collectionService = inject(CollectionService);
  private readonly requestService = inject(RequestService);

  /** Saved snapshots by request id. */
  readonly snapshots = new Map<string, string>();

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

  /** The save dialog offers the collections as they are now. */
  reloadCollections(): void {
    this.collectionService.load().subscribe();
  }
}
