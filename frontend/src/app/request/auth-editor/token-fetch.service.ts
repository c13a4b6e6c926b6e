import { HttpClient } from '@angular/common/http';
import { Injectable, inject, signal } from '@angular/core';
import { Observable, Subject } from 'rxjs';
import { AuthConfig } from '../../core/auth-records';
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

/**
 * Token fetches of the authentication editor. They outlive the editor widget, which goes whenever
 * another section or tab is shown, so an answer always reaches the record that asked for it.
 */
@Injectable({ providedIn: 'root' })
export class TokenFetchService {
  private readonly http = inject(HttpClient);
  private readonly apiBase = inject(API_BASE);

  private readonly _fetching = signal<ReadonlySet<AuthConfig>>(new Set());
  private readonly _errors = signal<ReadonlyMap<AuthConfig, string>>(new Map());
  private readonly fetchedSubject = new Subject<AuthConfig>();

  /** The records whose token is being fetched. */
  readonly fetching = this._fetching.asReadonly();
  /** The failure text of each record's last fetch. */
  readonly errors = this._errors.asReadonly();
  /** A record that received its token, changed in place. */
  readonly fetched$: Observable<AuthConfig> = this.fetchedSubject.asObservable();

  /** Starts a fetch for the record unless one is running for it already. */
  fetch(record: AuthConfig): void {
    if (this._fetching().has(record)) return;
    this._fetching.update((set) => new Set(set).add(record));
    this.clearError(record);
    this.http.post<OAuth2TokenResponse>(`${this.apiBase}/api/auth/oauth2/token`, buildTokenRequest(record)).subscribe({
      next: (answer) => {
        this.done(record);
        const next = withFetchedToken(record, answer ?? { accessToken: '' }, Date.now());
        for (const key of Object.keys(record) as (keyof AuthConfig)[]) {
          if (!(key in next)) delete record[key];
        }
        Object.assign(record, next);
        this.fetchedSubject.next(record);
      },
      error: (err: unknown) => {
        this.done(record);
        this._errors.update((map) => new Map(map).set(record, tokenErrorText(err)));
      },
    });
  }

  clearError(record: AuthConfig): void {
    if (!this._errors().has(record)) return;
    this._errors.update((map) => {
      const next = new Map(map);
      next.delete(record);
      return next;
    });
  }

  private done(record: AuthConfig): void {
    this._fetching.update((set) => {
      const next = new Set(set);
      next.delete(record);
      return next;
    });
  }
}
