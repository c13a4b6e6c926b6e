import { HttpClient } from '@angular/common/http';
import { Injectable, inject, signal } from '@angular/core';
import { Observable, finalize, map, tap } from 'rxjs';
import { toHistoryEntry } from './history-records';
import { HistoryEntry } from './models';
import { API_BASE } from './tokens';
import { HistoryEntryDto } from './wire';

export { normalizeBodyType, pickField, toHistoryEntry, toHistoryRequest, toHistoryResponse } from './history-records';

@Injectable({ providedIn: 'root' })
export class HistoryService {
  private readonly http = inject(HttpClient);
  readonly base = `${inject(API_BASE)}/api/history`;

  /** The history panel empties it when its request changes. */
  readonly entries = signal<HistoryEntry[]>([]);
  private readonly _loading = signal(false);
  readonly loading = this._loading.asReadonly();

  /** Counts the list loads asked for; only the latest may write `entries`. */
  private latestLoad = 0;

  /**
   * `loading` turns true at once, when called; it turns false when the latest load ends in any way.
   * An answer that arrives after a newer load was asked for is dropped, so the last asked request wins.
   */
  load(limit = 50, requestId?: string): Observable<HistoryEntry[]> {
    const ticket = ++this.latestLoad;
    this._loading.set(true);
    const filter = requestId ? `&requestId=${encodeURIComponent(requestId)}` : '';
    return this.http.get<HistoryEntryDto[]>(`${this.base}?limit=${limit}&bodyless=true${filter}`).pipe(
      map((dtos) => (Array.isArray(dtos) ? dtos.map(toHistoryEntry) : [])),
      tap((entries) => {
        if (ticket === this.latestLoad) this.entries.set(entries);
      }),
      finalize(() => {
        if (ticket === this.latestLoad) this._loading.set(false);
      }),
    );
  }

  /** One entry with its bodies; the state does not change. */
  loadById(id: string): Observable<HistoryEntry> {
    return this.http.get<HistoryEntryDto>(`${this.base}/${id}`).pipe(map(toHistoryEntry));
  }

  /** Removes every entry of the history. */
  clear(): Observable<void> {
    return this.http.delete<unknown>(this.base).pipe(
      tap(() => this.entries.set([])),
      map(() => undefined),
    );
  }
}
