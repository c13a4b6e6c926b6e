import { Injectable, inject } from '@angular/core';
import { LayoutState } from './models';
import { LOCAL_STORAGE } from './tokens';

export const LAYOUT_KEY = 'quillon_layout';

/**
 * The `quillon_layout` document, shared by three writers: each re-reads it and replaces only its
 * own keys. A stored text that does not parse is never overwritten.
 */
@Injectable({ providedIn: 'root' })
export class LayoutStorage {
  private readonly storage = inject(LOCAL_STORAGE);

  /** The stored object; null when it is absent, unreadable or not an object. */
  read(): Partial<LayoutState> | null {
    try {
      const text = this.storage?.getItem(LAYOUT_KEY);
      if (!text) return null;
      const value: unknown = JSON.parse(text);
      return value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as Partial<LayoutState>) : null;
    } catch {
      return null;
    }
  }

  /** Replaces the given keys; answers whether the document was written. */
  update(patch: Partial<LayoutState>): boolean {
    try {
      if (!this.storage) return false;
      const text = this.storage.getItem(LAYOUT_KEY);
      const stored: unknown = text === null ? {} : JSON.parse(text);
      if (stored === null || typeof stored !== 'object' || Array.isArray(stored)) return false;
      this.storage.setItem(LAYOUT_KEY, JSON.stringify({ ...stored, ...patch }));
      return true;
    } catch {
      return false;
    }
  }
}
