import { HttpClient, HttpHeaders } from '@angular/common/http';
import { Injectable, inject, signal } from '@angular/core';
import { Observable, map, tap } from 'rxjs';
import { untilAnswered } from './load-retry';
import { KeyValuePair } from './models';
import { API_BASE } from './tokens';
import { readGlobalVariables } from './wire';

@Injectable({ providedIn: 'root' })
export class GlobalVariablesService {
  private readonly http = inject(HttpClient);
  readonly base = `${inject(API_BASE)}/api/settings/global-variables`;

  private readonly _variables = signal<KeyValuePair[]>([]);
  private readonly _loaded = signal(false);
  readonly variables = this._variables.asReadonly();
  /** A load has answered: until then `variables` is no copy of the stored list, and must not be saved over it. */
  readonly loaded = this._loaded.asReadonly();
  /** The unsaved edit of the global-variables editor, which alone reads and writes it. */
  readonly draft = signal<KeyValuePair[] | null>(null);

  /** The answer is a JSON string holding the list's JSON text; anything else reads as an empty list. */
  load(): Observable<KeyValuePair[]> {
    return this.http.get<unknown>(this.base).pipe(
      map(readGlobalVariables),
      tap((list) => {
        this._variables.set(list);
        this._loaded.set(true);
      }),
    );
  }

  /** The start-up load: issued again until the service answers. */
  loadUntilAnswered(): Observable<KeyValuePair[]> {
    return this.load().pipe(untilAnswered());
  }

  /** Optimistic: the list stands at once, also when the PUT fails. */
  save(variables: KeyValuePair[]): Observable<void> {
    this._variables.set(variables);
    return this.http
      .put(this.base, variables, {
        headers: new HttpHeaders({ 'Content-Type': 'application/json' }),
        responseType: 'text',
      })
      .pipe(map(() => undefined));
  }
}
