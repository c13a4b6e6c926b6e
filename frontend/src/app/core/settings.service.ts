import { DOCUMENT } from '@angular/common';
import { Injectable, inject, signal } from '@angular/core';
import { AppSettings, DEFAULT_SETTINGS, Theme } from './models';
import { LOCAL_STORAGE, WINDOW } from './tokens';

export const SETTINGS_KEY = 'quillon_settings';
export const DARK_SCHEME_QUERY = '(prefers-color-scheme: dark)';

export { DEFAULT_SETTINGS } from './models';

@Injectable({ providedIn: 'root' })
export class SettingsService {
  private readonly storage = inject(LOCAL_STORAGE);
  private readonly document = inject(DOCUMENT);
  private readonly win = inject(WINDOW);

  readonly _systemQuery: MediaQueryList | null = typeof this.win.matchMedia === 'function' ? this.win.matchMedia(DARK_SCHEME_QUERY) : null;

  private readonly _settings = signal<AppSettings>(this.readStored());
  private readonly _isDark = signal(this._systemQuery?.matches ?? false);

  readonly settings = this._settings.asReadonly();
  readonly isDark = this._isDark.asReadonly();

  constructor() {
    this.applyTheme(this._settings().theme);
    this._systemQuery?.addEventListener?.('change', () => {
      if (this._settings().theme === 'system') this.applyTheme('system');
    });
  }

  patch<K extends keyof AppSettings>(key: K, value: AppSettings[K]): void {
    this.save({ ...this._settings(), [key]: value });
  }

  /**
   * The one storage write that is not guarded: its failure reaches the caller, the new settings
   * stay current in memory, and the theme is not applied.
   */
  save(settings: AppSettings): void {
    this._settings.set({ ...settings });
    if (!this.storage) throw new Error('Local storage is not available');
    this.storage.setItem(SETTINGS_KEY, JSON.stringify(this._settings()));
    this.applyTheme(this._settings().theme);
  }

  applyTheme(theme: Theme | string): void {
    const dark = theme === 'dark' ? true : theme === 'light' ? false : (this._systemQuery?.matches ?? false);
    this.document.documentElement.classList.toggle('dark', dark);
    this._isDark.set(dark);
  }

  /** Stored fields laid over the defaults, taken without any test of type or range. */
  private readStored(): AppSettings {
    try {
      const text = this.storage?.getItem(SETTINGS_KEY);
      if (!text) return { ...DEFAULT_SETTINGS };
      const stored: unknown = JSON.parse(text);
      return stored !== null && typeof stored === 'object' && !Array.isArray(stored)
        ? { ...DEFAULT_SETTINGS, ...(stored as Partial<AppSettings>) }
        : { ...DEFAULT_SETTINGS };
    } catch {
      return { ...DEFAULT_SETTINGS };
    }
  }
}
