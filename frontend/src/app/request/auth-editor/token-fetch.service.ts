import { HttpClient } from '@angular/common/http';
import { Injectable, inject, signal } from '@angular/core';
import { Observable, Subject } from 'rxjs';
import { AuthConfig } from '../../core/auth-records';
import { TabTasks } from '../../core/tab-tasks';
import { TabsService } from '../../core/tabs.service';
import { API_BASE } from '../../core/tokens';
import { ApiError } from '../../core/api-error';
import { OAuth2TokenRequest, OAuth2TokenResponse } from '../../core/wire';

export const TOKEN_FETCH_FAILED = 'Failed to fetch token';

/** The body of the token fetch, from the record as typed: no placeholder is substituted. */
export function buildTokenRequest(auth: AuthConfig): OAuth2TokenRequest {
  const grantType = auth.grantType || 'client_credentials';
  const body: OAuth2TokenRequest = {
    tokenUrl: auth.tokenUrl ?? '',
    clientId: auth.clientId ?? '',
    clientSecret: auth.clientSecret ?? '',
    scope: auth.scope ?? '',
    grantType,
  };
  if (grantType === 'password') {
    body.username = auth.username ?? '';
    body.userPassword = auth.userPassword ?? '';
  }
  return body;
}

/** The record after a fetched token: a copy with the answer's tokens and, when given, the expiry. */
export function withFetchedToken(auth: AuthConfig, answer: OAuth2TokenResponse, now: number): AuthConfig {
  const next: AuthConfig = { ...auth, accessToken: answer.accessToken, refreshToken: answer.refreshToken };
  if (answer.refreshToken === undefined) delete next.refreshToken;
  if (answer.expiresIn) next.expiresAt = now + answer.expiresIn * 1000;
  else delete next.expiresAt;
  return next;
}

function field(body: unknown, name: string): string | undefined {
  if (body === null || typeof body !== 'object') return undefined;
  const v = (body as Record<string, unknown>)[name];
  return typeof v === 'string' && v ? v : undefined;
}

/** The text under the token button: the service's detail, its title, the message, or the fixed text. */
export function tokenErrorText(err: unknown): string {
  const body = err instanceof ApiError ? err.errorBody : undefined;
  const message = err instanceof Error ? err.message : undefined;
  return field(body, 'detail') ?? field(body, 'title') ?? (message || TOKEN_FETCH_FAILED);
}

/** A fetched token applied to an auth record; a record no longer of OAuth 2.0 takes none. */
export type TokenApplier = (auth: AuthConfig) => AuthConfig;

/**
 * Token fetches of the authentication editor, by the tab they were started in. They outlive the
 * editor widget, which goes whenever another section or tab is shown: the token goes into the
 * tab's record, whatever is shown by then. An empty tab id is a host without tabs (the collection
 * settings), whose answer goes to the editor widgets shown there.
 */
@Injectable({ providedIn: 'root' })
export class TokenFetchService {
  private readonly http = inject(HttpClient);
  private readonly apiBase = inject(API_BASE);
  private readonly tabs = inject(TabsService);
  private readonly tasks = new TabTasks();

  private readonly _errors = signal<ReadonlyMap<string, string>>(new Map());
  private readonly untabbed = new Subject<TokenApplier>();
  /** Tokens fetched for the host without tabs. */
  readonly untabbedFetched$: Observable<TokenApplier> = this.untabbed.asObservable();

  /** A fetch runs for the tab. */
  fetching(tabId: string): boolean {
    return this.tasks.busy(tabId);
  }

  /** The failure text of the tab's last fetch. */
  error(tabId: string): string {
    return this._errors().get(tabId) ?? '';
  }

  /** Starts a fetch for the tab unless one is running there already. */
  fetch(tabId: string, record: AuthConfig): void {
    if (this.fetching(tabId)) return;
    this.clearError(tabId);
    const post = this.http.post<OAuth2TokenResponse>(`${this.apiBase}/api/auth/oauth2/token`, buildTokenRequest(record));
    this.tasks.start(tabId, true, post, {
      next: (answer) => {
        const at = Date.now();
        const apply: TokenApplier = (auth) => (auth.type === 'oauth2' ? withFetchedToken(auth, answer ?? { accessToken: '' }, at) : auth);
        if (!tabId) this.untabbed.next(apply);
        else this.tabs.edit(tabId, (tab) => ({ auth: apply(tab.auth ?? { type: 'none' }) }));
      },
      error: (err: unknown) => this._errors.update((map) => new Map(map).set(tabId, tokenErrorText(err))),
    });
  }

  clearError(tabId: string): void {
    if (!this._errors().has(tabId)) return;
    this._errors.update((map) => {
      const next = new Map(map);
      next.delete(tabId);
      return next;
    });
  }
}
