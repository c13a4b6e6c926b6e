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
  readonly authChange = output<AuthConfig>();
  /**
   * A token that arrived after another record was shown: it went into the record it was
   * fetched for (changed in place), which the host may need to persist.
   */
  readonly offscreenAuthChange = output<AuthConfig>();

  protected readonly shown = linkedSignal<AuthConfig>(() => this.auth() ?? { type: 'none' });
  readonly fetchingToken = computed(() => this.tokens.fetching().has(this.shown()));
  readonly tokenError = computed(() => this.tokens.errors().get(this.shown()) ?? '');

  constructor() {
    this.tokens.fetched$.pipe(takeUntilDestroyed()).subscribe((record) => {
      if (this.shown() === record) {
        this.shown.set({ ...record });
        this.emit();
      } else {
        // The answer belongs to the record that asked, not to the one shown now.
        this.offscreenAuthChange.emit(record);
      }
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

  /** A control's edit: written into the shown record in place, then that record is emitted. */
  protected set(name: keyof AuthConfig, event: Event): void {
    const value = (event.target as HTMLInputElement | HTMLSelectElement | HTMLTextAreaElement).value;
    (this.shown() as unknown as Record<string, unknown>)[name] = value;
    this.emit();
  }

  onTypeChange(type: string): void {
    this.tokens.clearError(this.shown());
    this.shown.set(defaultAuthConfig(type as AuthType));
    this.emit();
  }

  protected onTypeSelect(event: Event): void {
    this.onTypeChange((event.target as HTMLSelectElement).value);
  }

  fetchOAuth2Token(): void {
    const record = this.shown();
    if (!record.tokenUrl || !record.clientId) return;
    this.tokens.fetch(record);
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
