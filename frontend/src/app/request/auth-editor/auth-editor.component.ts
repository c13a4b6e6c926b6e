import { NgTemplateOutlet } from '@angular/common';
import { HttpClient } from '@angular/common/http';
import { Component, inject, input, linkedSignal, output, signal } from '@angular/core';
import { ApiError } from '../../core/api-error';
import { AUTH_TYPES, AuthConfig, AuthType, defaultAuthConfig } from '../../core/auth-records';
import { API_BASE } from '../../core/tokens';
import { OAuth2TokenRequest, OAuth2TokenResponse } from '../../core/wire';

interface Choice {
  value: string;
  label: string;
}

export const JWT_ALGORITHMS: readonly Choice[] = ['HS256', 'HS384', 'HS512'].map((v) => ({ value: v, label: v }));
export const JWT_SECRET_ENCODINGS: readonly Choice[] = [
  { value: 'plain', label: 'Plain text' },
  { value: 'base64', label: 'Base64' },
];
export const JWT_ADD_TO: readonly Choice[] = [
  { value: 'header', label: 'Authorization header' },
  { value: 'query_param', label: 'Query param' },
];
export const APIKEY_ADD_TO: readonly Choice[] = [
  { value: 'header', label: 'Header' },
  { value: 'query', label: 'Query param' },
];
export const OAUTH1_ADD_TO: readonly Choice[] = [
  { value: 'header', label: 'Authorization header' },
  { value: 'query', label: 'Query params' },
];
export const OAUTH2_ADD_TO: readonly Choice[] = [
  { value: 'header', label: 'Authorization header' },
  { value: 'query', label: 'Query param' },
];
export const OAUTH1_SIGNATURE_METHODS: readonly Choice[] = ['HMAC-SHA1', 'HMAC-SHA256', 'PLAINTEXT'].map((v) => ({
  value: v,
  label: v,
}));
export const OAUTH2_GRANT_TYPES: readonly Choice[] = [
  { value: 'client_credentials', label: 'Client Credentials' },
  { value: 'password', label: 'Password' },
  { value: 'authorization_code', label: 'Authorization Code' },
];
export const HAWK_ALGORITHMS: readonly Choice[] = [
  { value: 'sha256', label: 'SHA-256' },
  { value: 'sha1', label: 'SHA-1' },
];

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

@Component({
  selector: 'app-auth-editor',
  imports: [NgTemplateOutlet],
  templateUrl: './auth-editor.component.html',
  styleUrl: './auth-editor.component.css',
})
export class AuthEditorComponent {
  private readonly http = inject(HttpClient);
  private readonly apiBase = inject(API_BASE);

  readonly auth = input<AuthConfig>({ type: 'none' });
  readonly authChange = output<AuthConfig>();
  /**
   * A token that arrived after another record was shown: it went into the record it was
   * fetched for (changed in place), which the host may need to persist.
   */
  readonly offscreenAuthChange = output<AuthConfig>();

  protected readonly shown = linkedSignal<AuthConfig>(() => this.auth() ?? { type: 'none' });
  readonly fetchingToken = signal(false);
  readonly tokenError = signal('');

  protected get types(): typeof AUTH_TYPES {
    return AUTH_TYPES;
  }
  protected readonly jwtAlgorithms = JWT_ALGORITHMS;
  protected readonly jwtSecretEncodings = JWT_SECRET_ENCODINGS;
  protected readonly jwtAddTo = JWT_ADD_TO;
  protected readonly apikeyAddTo = APIKEY_ADD_TO;
  protected readonly oauth1AddTo = OAUTH1_ADD_TO;
  protected readonly oauth2AddTo = OAUTH2_ADD_TO;
  protected readonly signatureMethods = OAUTH1_SIGNATURE_METHODS;
  protected readonly grantTypes = OAUTH2_GRANT_TYPES;
  protected readonly hawkAlgorithms = HAWK_ALGORITHMS;
  protected readonly payloadPlaceholder = '{"sub": "1234567890", "name": "Ada Lovelace", "iat": 1516239022}';

  protected isKnownType(type: string): boolean {
    return AUTH_TYPES.some((t) => t.type === type);
  }

  protected text(name: keyof AuthConfig): string {
    const v = this.shown()[name];
    return v === undefined || v === null ? '' : String(v);
  }

  protected tokenPreview(): string {
    return `${(this.shown().accessToken ?? '').slice(0, 40)}\u2026`;
  }

  /** A control's edit: written into the shown record in place, then that record is emitted. */
  protected set(name: keyof AuthConfig, event: Event): void {
    const value = (event.target as HTMLInputElement | HTMLSelectElement | HTMLTextAreaElement).value;
    (this.shown() as unknown as Record<string, unknown>)[name] = value;
    this.emit();
  }

  onTypeChange(type: string): void {
    this.shown.set(defaultAuthConfig(type as AuthType));
    this.tokenError.set('');
    this.emit();
  }

  protected onTypeSelect(event: Event): void {
    this.onTypeChange((event.target as HTMLSelectElement).value);
  }

  fetchOAuth2Token(): void {
    const record = this.shown();
    if (!record.tokenUrl || !record.clientId) return;
    this.fetchingToken.set(true);
    this.tokenError.set('');
    this.http.post<OAuth2TokenResponse>(`${this.apiBase}/api/auth/oauth2/token`, buildTokenRequest(record)).subscribe({
      next: (answer) => {
        this.fetchingToken.set(false);
        const next = withFetchedToken(record, answer ?? { accessToken: '' }, Date.now());
        if (this.shown() === record) {
          this.shown.set(next);
          this.emit();
        } else {
          // The answer belongs to the record that asked, not to the one shown now.
          for (const key of Object.keys(record) as (keyof AuthConfig)[]) {
            if (!(key in next)) delete record[key];
          }
          Object.assign(record, next);
          this.offscreenAuthChange.emit(record);
        }
      },
      error: (err: unknown) => {
        this.fetchingToken.set(false);
        this.tokenError.set(tokenErrorText(err));
      },
    });
  }

  clearToken(): void {
    const next = { ...this.shown() };
    delete next.accessToken;
    delete next.refreshToken;
    this.shown.set(next);
    this.emit();
  }

  emit(): void {
    this.authChange.emit(this.shown());
  }
}
