import { HttpClient } from '@angular/common/http';
import { Injectable, computed, inject, signal } from '@angular/core';
import { Observable, forkJoin, map, tap } from 'rxjs';
import {
  COLLECTION_ORDER_KEY,
  LOOSE_ORDER_KEY,
  REQUEST_ORDER_KEY,
  applyLooseOrder,
  applyStoredOrder,
  buildTree,
  filterTree,
  flattenTree,
  insertChild,
  mapTree,
  orderByIds,
} from './collection-tree';
import { LOAD_RETRY_MS, untilAnswered } from './load-retry';
import { Collection, SavedRequest } from './models';
import { API_BASE, LOCAL_STORAGE } from './tokens';
import {
  CollectionDto,
  RequestDto,
  readEach,
  toCollection,
  toCollectionCreateDto,
  toCollectionWriteDto,
  toRequestWriteDto,
  toSavedRequest,
} from './wire';

function parseStoredJson(text: string | null): unknown {
  if (text === null) return null;
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}

/** How long created requests gather before they go into the tree, and how many tree items one millisecond of it is worth. */
const APPEND_INTERVAL_MIN_MS = 50;
const APPEND_INTERVAL_MAX_MS = 500;
const APPEND_ITEMS_PER_MS = 20;

/** The collections load, like the other start-up loads, waits for the back-end service. */
export const COLLECTIONS_RETRY_MS = LOAD_RETRY_MS;

function moved<T>(list: readonly T[], fromIndex: number, toIndex: number): T[] {
  const copy = [...list];
  const [item] = copy.splice(fromIndex, 1);
  if (item !== undefined) copy.splice(toIndex, 0, item);
  return copy;
}

/** Read before the rest of the record: the listing holds every request, and only the loose ones are kept. */
const isLoose = (r: RequestDto) => !r.collectionId;

/** An answer's requests in the order the node shows, new ones last: the user's order survives a write. */
const keepOrder = (requests: SavedRequest[], node: Collection) =>
  orderByIds(
    requests,
    node.requests.map((r) => r.id),
  );

@Injectable({ providedIn: 'root' })
export class CollectionService {
  private readonly http = inject(HttpClient);
  private readonly storage = inject(LOCAL_STORAGE);
  private readonly apiBase = inject(API_BASE);

  readonly base = `${this.apiBase}/api/collections`;
  readonly requestsBase = `${this.apiBase}/api/requests`;

  private readonly _collections = signal<Collection[]>([]);
  private readonly _looseRequests = signal<SavedRequest[]>([]);
  private readonly _ready = signal(false);

  readonly collections = this._collections.asReadonly();
  readonly looseRequests = this._looseRequests.asReadonly();
  readonly ready = this._ready.asReadonly();
  /** The collection shown in the collection editor; the workspace service and the sidebar set it. */
  readonly selectedCollectionId = signal<string | null>(null);

  /** Every collection of the tree, depth first, each node before its children. */
  readonly allCollectionsFlat = computed(() => flattenTree(this._collections()));

  /** Both GETs together, issued again every 1500 ms until both answer; never fails to its subscriber. */
  load(): Observable<void> {
    return forkJoin([this.http.get<CollectionDto[]>(this.base), this.http.get<RequestDto[]>(this.requestsBase)]).pipe(
      untilAnswered(),
      map(([collectionDtos, requestDtos]) => {
        const flat = readEach(collectionDtos, toCollection);
        const loose = readEach(requestDtos, toSavedRequest, isLoose);
        this._collections.set(buildTree(this.applyStoredOrder(flat)));
        this._looseRequests.set(applyLooseOrder(loose, this.storage));
        this._ready.set(true);
      }),
    );
  }

  create(name: string, parentId?: string | null): Observable<Collection> {
    return this.http.post<CollectionDto>(this.base, toCollectionCreateDto(name, parentId)).pipe(
      map(toCollection),
      tap((created) => {
        this._collections.update((tree) => (parentId ? this.insertChild(tree, parentId, created) : [...tree, created]));
      }),
    );
  }

  updateCollection(collection: Collection): Observable<Collection> {
    return this.http.patch<CollectionDto>(`${this.base}/${collection.id}`, toCollectionWriteDto(collection)).pipe(
      map(toCollection),
      tap((updated) =>
        this._collections.update((tree) =>
          this.mapTree(tree, (node) =>
            node.id === updated.id ? { ...updated, requests: keepOrder(updated.requests, node), children: node.children } : node,
          ),
        ),
      ),
    );
  }

  rename(id: string, name: string): Observable<Collection> {
    return this.http.patch<CollectionDto>(`${this.base}/${id}`, { name }).pipe(
      map(toCollection),
      tap((answer) =>
        this._collections.update((tree) => this.mapTree(tree, (node) => (node.id === id ? { ...node, name: answer.name } : node))),
      ),
    );
  }

  delete(id: string): Observable<void> {
    return this.http.delete<void>(`${this.base}/${id}`).pipe(
      tap(() => this._collections.update((tree) => this.filterTree(tree, id))),
      map(() => undefined),
    );
  }

  /** The full form, so the request's inherit flags and skipped ids are stored as it holds them. */
  addRequestToCollection(collectionId: string, request: SavedRequest): Observable<Collection> {
    return this.http.post<CollectionDto>(`${this.base}/${collectionId}/requests`, toRequestWriteDto(request, collectionId)).pipe(
      map(toCollection),
      tap((answer) =>
        this._collections.update((tree) =>
          this.mapTree(tree, (node) => (node.id === collectionId ? { ...node, requests: keepOrder(answer.requests, node) } : node)),
        ),
      ),
    );
  }

  /**
   * Creates a request in the collection and appends it there. The answer is the one request, not
   * the whole collection; in a long run of creates (an import) the answers reach the tree together,
   * so each costs the same however large the tree has grown.
   */
  createRequestInCollection(collectionId: string, request: SavedRequest): Observable<SavedRequest> {
    return this.http.post<RequestDto>(this.requestsBase, toRequestWriteDto(request, collectionId)).pipe(
      map(toSavedRequest),
      tap((answer) => this.queueAppend(collectionId, answer)),
    );
  }

  /** Created requests not yet in the tree, and when the tree last took them. */
  private pendingAppends: { collectionId: string; request: SavedRequest }[] = [];
  private appendTimer: ReturnType<typeof setTimeout> | null = null;
  private lastAppend = -Infinity;
  /** Collections and requests in the tree: the longer it is, the longer appends gather. */
  private readonly treeSize = computed(() => this.allCollectionsFlat().reduce((n, c) => n + 1 + c.requests.length, 0));

  /**
   * The first answer goes in at once; those that follow within an interval wait and go in together.
   * Putting them in costs as much as the tree is long, so the interval grows with it: the cost per
   * answer stays the same, and the tree still moves several times a second.
   */
  private queueAppend(collectionId: string, request: SavedRequest): void {
    this.pendingAppends.push({ collectionId, request });
    if (this.appendTimer !== null) return;
    const interval = Math.min(APPEND_INTERVAL_MAX_MS, Math.max(APPEND_INTERVAL_MIN_MS, this.treeSize() / APPEND_ITEMS_PER_MS));
    const wait = this.lastAppend + interval - Date.now();
    if (wait <= 0) return this.flushAppends();
    this.appendTimer = setTimeout(() => this.flushAppends(), wait);
  }

  private flushAppends(): void {
    if (this.appendTimer !== null) clearTimeout(this.appendTimer);
    this.appendTimer = null;
    this.lastAppend = Date.now();
    const byCollection = new Map<string, SavedRequest[]>();
    for (const { collectionId, request } of this.pendingAppends) {
      const list = byCollection.get(collectionId);
      if (list) list.push(request);
      else byCollection.set(collectionId, [request]);
    }
    this.pendingAppends = [];
    this._collections.update((tree) =>
      this.mapTree(tree, (node) => {
        const added = byCollection.get(node.id);
        if (!added) return node;
        // A reload that came in between may hold some of them already.
        const present = new Set(node.requests.map((r) => r.id));
        return { ...node, requests: [...node.requests, ...added.filter((r) => !present.has(r.id))] };
      }),
    );
  }

  /** Appends a request that was created loose elsewhere. */
  addLooseRequest(request: SavedRequest): void {
    this._looseRequests.update((list) => [...list, request]);
  }

  /** Sends the name alone; the service keeps the fields that are not sent, so no older copy is written back. */
  renameRequest(request: SavedRequest, name: string): Observable<SavedRequest> {
    const collectionId = request.collectionId || null;
    return this.http.put<RequestDto>(`${this.requestsBase}/${request.id}`, { name }).pipe(
      map(toSavedRequest),
      tap((answer) =>
        this._collections.update((tree) =>
          this.mapTree(tree, (node) =>
            node.id === collectionId ? { ...node, requests: node.requests.map((r) => (r.id === request.id ? answer : r)) } : node,
          ),
        ),
      ),
    );
  }

  renameLooseRequest(request: SavedRequest, name: string): Observable<SavedRequest> {
    return this.http.put<RequestDto>(`${this.requestsBase}/${request.id}`, { name }).pipe(
      map(toSavedRequest),
      tap((answer) => this._looseRequests.update((list) => list.map((r) => (r.id === request.id ? answer : r)))),
    );
  }

  deleteRequest(collectionId: string, requestId: string): Observable<void> {
    return this.http.delete<void>(`${this.requestsBase}/${requestId}`).pipe(
      tap(() =>
        this._collections.update((tree) =>
          this.mapTree(tree, (node) =>
            node.id === collectionId ? { ...node, requests: node.requests.filter((r) => r.id !== requestId) } : node,
          ),
        ),
      ),
      map(() => undefined),
    );
  }

  deleteLooseRequest(requestId: string): Observable<void> {
    return this.http.delete<void>(`${this.requestsBase}/${requestId}`).pipe(
      tap(() => this._looseRequests.update((list) => list.filter((r) => r.id !== requestId))),
      map(() => undefined),
    );
  }

  /**
   * Moves a request to the collection `targetId`, or makes it loose with null; the stored orders stay.
   * Only the collection is sent: the copy in the tree may be older than the stored request.
   */
  moveRequestToCollection(request: SavedRequest, targetId: string | null): Observable<SavedRequest> {
    return this.http.put<RequestDto>(`${this.requestsBase}/${request.id}`, { collectionId: targetId }).pipe(
      map(toSavedRequest),
      tap((answer) => {
        const formerId = request.collectionId || null;
        const without = (list: SavedRequest[]) => list.filter((r) => r.id !== request.id);
        let tree = this._collections();
        let loose = this._looseRequests();
        if (formerId) {
          tree = this.mapTree(tree, (node) => (node.id === formerId ? { ...node, requests: without(node.requests) } : node));
        } else {
          loose = without(loose);
        }
        if (targetId) {
          tree = this.mapTree(tree, (node) => (node.id === targetId ? { ...node, requests: [...node.requests, answer] } : node));
        } else {
          loose = [...loose, answer];
        }
        this._collections.set(tree);
        this._looseRequests.set(loose);
      }),
    );
  }

  moveCollection(fromIndex: number, toIndex: number): void {
    const top = moved(this._collections(), fromIndex, toIndex);
    this.writeOrder(COLLECTION_ORDER_KEY, () => top.map((c) => c.id));
    this._collections.set(top);
  }

  moveRequest(collectionId: string, fromIndex: number, toIndex: number): void {
    const node = this.allCollectionsFlat().find((c) => c.id === collectionId);
    if (!node) return;
    const requests = moved(node.requests, fromIndex, toIndex);
    this.writeOrder(REQUEST_ORDER_KEY, () => {
      const parsed = parseStoredJson(this.storage?.getItem(REQUEST_ORDER_KEY) ?? null);
      // An unreadable document gives way to the new order rather than blocking it.
      const doc = parsed !== null && typeof parsed === 'object' && !Array.isArray(parsed) ? parsed : {};
      return { ...doc, [collectionId]: requests.map((r) => r.id) };
    });
    this._collections.update((tree) => this.mapTree(tree, (n) => (n.id === collectionId ? { ...n, requests } : n)));
  }

  moveLooseRequest(fromIndex: number, toIndex: number): void {
    const loose = moved(this._looseRequests(), fromIndex, toIndex);
    this.writeOrder(LOOSE_ORDER_KEY, () => loose.map((r) => r.id));
    this._looseRequests.set(loose);
  }

  buildTree(list: readonly Collection[]): Collection[] {
    return buildTree(list);
  }

  insertChild(tree: readonly Collection[], parentId: string, child: Collection): Collection[] {
    return insertChild(tree, parentId, child);
  }

  mapTree(tree: readonly Collection[], change: (node: Collection) => Collection): Collection[] {
    return mapTree(tree, change);
  }

  filterTree(tree: readonly Collection[], id: string): Collection[] {
    return filterTree(tree, id);
  }

  applyStoredOrder(list: readonly Collection[]): Collection[] {
    return applyStoredOrder(list, this.storage);
  }

  /** Order writes are guarded: a failure drops the write. */
  private writeOrder(key: string, build: () => unknown): void {
    try {
      this.storage?.setItem(key, JSON.stringify(build()));
    } catch {
      // Storage full or unavailable: the order still changes on screen.
    }
  }
}
