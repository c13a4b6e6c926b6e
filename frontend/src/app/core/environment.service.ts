import { HttpClient } from '@angular/common/http';
import { Injectable, computed, inject, signal } from '@angular/core';
import { Observable, map, tap } from 'rxjs';
import { untilAnswered } from './load-retry';
import { Environment, EnvironmentDraft, KeyValuePair } from './models';
import { variableLayers } from './request-context';
import { API_BASE } from './tokens';
import { sameRows, substitute } from './variables';
import { EnvironmentDto, readEach, toEnvironment, toEnvironmentCreateDto, toEnvironmentDto } from './wire';

export { envColor } from './variables';

/** Locale-aware, and stable for equal names. */
function sortedByName(list: readonly Environment[]): Environment[] {
  return [...list].sort((a, b) => (a.name ?? '').localeCompare(b.name ?? ''));
}

@Injectable({ providedIn: 'root' })
export class EnvironmentService {
  private readonly http = inject(HttpClient);
  readonly base = `${inject(API_BASE)}/api/environments`;

  private readonly _environments = signal<Environment[]>([]);
  private readonly _drafts = signal<ReadonlyMap<string, EnvironmentDraft>>(new Map());

  readonly environments = this._environments.asReadonly();
  readonly drafts = this._drafts.asReadonly();
  /** The environment shown in the environment editor. */
  readonly editingId = signal<string | null>(null);

  readonly active = computed(() => this._environments().find((e) => e.isActive) ?? null);
  readonly selected = computed(() => {
    const list = this._environments();
    const id = this.editingId();
    return list.find((e) => e.id === id) ?? this.active() ?? list[0] ?? null;
  });

  load(): Observable<Environment[]> {
    return this.http.get<EnvironmentDto[]>(this.base).pipe(
      map((dtos) => readEach(dtos, toEnvironment)),
      tap((list) => this._environments.set(list)),
    );
  }

  /** The start-up load: issued again until the service answers. */
  loadUntilAnswered(): Observable<Environment[]> {
    return this.load().pipe(untilAnswered());
  }

  /** Activates the environment with that id, or none with null. */
  setActive(id: string | null): Observable<void> {
    const url = id === null ? `${this.base}/deactivate` : `${this.base}/${id}/activate`;
    return this.http.post<unknown>(url, {}).pipe(
      tap(() => this._environments.update((list) => list.map((e) => ({ ...e, isActive: id !== null && e.id === id })))),
      map(() => undefined),
    );
  }

  create(name: string, variables: KeyValuePair[] = []): Observable<Environment> {
    return this.http.post<EnvironmentDto>(this.base, toEnvironmentCreateDto(name, variables)).pipe(
      map(toEnvironment),
      tap((created) => this._environments.update((list) => sortedByName([...list, created]))),
    );
  }

  /**
   * The saved environment keeps its current `isActive`, whatever the answer says, and the one
   * shown stays shown. Its draft goes only while it still holds what was sent: edits typed during
   * the call stay unsaved.
   */
  save(environment: Environment): Observable<Environment> {
    const sent = { name: environment.name, variables: environment.variables.map((r) => ({ ...r })) };
    return this.http.put<EnvironmentDto>(`${this.base}/${environment.id}`, toEnvironmentDto(environment)).pipe(
      map(toEnvironment),
      tap((saved) => {
        // The re-sort must not move a selection that rests on the fallback to another environment.
        const shown = this.selected();
        if (this.editingId() === null && shown) this.editingId.set(shown.id);
        this._environments.update((list) => sortedByName(list.map((e) => (e.id === saved.id ? { ...saved, isActive: e.isActive } : e))));
        const draft = this._drafts().get(saved.id);
        if (draft && draft.name.trim() === sent.name.trim() && sameRows(draft.variables, sent.variables)) this.setDraft(saved.id, null);
      }),
    );
  }

  delete(id: string): Observable<void> {
    return this.http.delete<void>(`${this.base}/${id}`).pipe(
      tap(() => {
        this._environments.update((list) => list.filter((e) => e.id !== id));
        this.setDraft(id, null);
        if (this.editingId() === id) this.editingId.set(null);
      }),
      map(() => undefined),
    );
  }

  setDraft(id: string, draft: EnvironmentDraft | null): void {
    const next = new Map(this._drafts());
    if (draft) next.set(id, draft);
    else next.delete(id);
    this._drafts.set(next);
  }

  /** Active environment first, then the collection variables, then the global variables. */
  interpolate(text: string, collectionVars: readonly KeyValuePair[] = [], globalVars: readonly KeyValuePair[] = []): string {
    return substitute(text, variableLayers(this.active()?.variables ?? [], collectionVars, globalVars));
  }
}
