import { NgTemplateOutlet } from '@angular/common';
import { ChangeDetectionStrategy, Component, computed, inject, input, linkedSignal, output } from '@angular/core';
import { takeUntilDestroyed } from '@angular/core/rxjs-interop';
import { AUTH_TYPES, AuthConfig, AuthType, defaultAuthConfig } from '../../core/auth-records';
import { AUTH_FORMS, AuthLine } from './auth-forms';
import { TokenFetchService } from './token-fetch.service';

export { TOKEN_FETCH_FAILED, buildTokenRequest, tokenErrorText, withFetchedToken } from './token-fetch.service';

@Component({
  selector: 'app-auth-editor',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [NgTemplateOutlet],
  templateUrl: './auth-editor.component.html',
  styleUrl: './auth-editor.component.css',
})
export class AuthEditorComponent {
  private readonly tokens = inject(TokenFetchService);

  readonly auth = input<AuthConfig>({ type: 'none' });
  /** The tab whose record is shown; its token fetch runs and lands there. Empty for a host without tabs. */
  readonly tabId = input('');
  readonly authChange = output<AuthConfig>();

  protected readonly shown = linkedSignal<AuthConfig>(() => this.auth() ?? { type: 'none' });
  readonly fetchingToken = computed(() => this.tokens.fetching(this.tabId()));
  readonly tokenError = computed(() => this.tokens.error(this.tabId()));

  constructor() {
    // A tab's token goes into its record, which comes back through `auth`.
    this.tokens.untabbedFetched$.pipe(takeUntilDestroyed()).subscribe((apply) => {
      if (this.tabId()) return;
      this.shown.set(apply(this.shown()));
      this.emit();
    });
  }

  protected get types(): typeof AUTH_TYPES {
    return AUTH_TYPES;
  }
  /** The shown scheme's fields; none for a type this version does not know. */
  protected readonly lines = computed<readonly AuthLine[]>(() => AUTH_FORMS[this.shown().type] ?? []);

  protected isKnownType(type: string): boolean {
    return AUTH_TYPES.some((t) => t.type === type);
  }

  protected raw(name: keyof AuthConfig): unknown {
    return this.shown()[name];
  }

  protected text(name: keyof AuthConfig): string {
    const v = this.shown()[name];
    return v === undefined || v === null ? '' : String(v);
  }

  protected tokenPreview(): string {
    return `${(this.shown().accessToken ?? '').slice(0, 40)}\u2026`;
  }

  /** A control's edit: a new record with the field, emitted. */
  protected set(name: keyof AuthConfig, event: Event): void {
    const value = (event.target as HTMLInputElement | HTMLSelectElement | HTMLTextAreaElement).value;
    this.shown.set({ ...this.shown(), [name]: value });
    this.emit();
  }

  onTypeChange(type: string): void {
    this.tokens.clearError(this.tabId());
    this.shown.set(defaultAuthConfig(type as AuthType));
    this.emit();
  }

  protected onTypeSelect(event: Event): void {
    this.onTypeChange((event.target as HTMLSelectElement).value);
  }

  fetchOAuth2Token(): void {
    const record = this.shown();
    if (!record.tokenUrl || !record.clientId) return;
    this.tokens.fetch(this.tabId(), record);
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
