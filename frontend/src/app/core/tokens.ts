// Browser globals behind injection tokens, so tests swap in fakes without patching globals.
import { InjectionToken } from '@angular/core';
import { appConfig } from './app-config';

/** The page bridge that the desktop host injects as `__SHELL_INTERNALS__`. */
export interface ShellBridge {
  /** Resolves with the command's JSON result, or rejects with the host's error text. */
  invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T>;
  [member: string]: unknown;
}

export const WINDOW = new InjectionToken<Window & typeof globalThis>('WINDOW', {
  providedIn: 'root',
  factory: () => window,
});

/** The web view's local storage, or null where the browser refuses access to it. */
export const LOCAL_STORAGE = new InjectionToken<Storage | null>('LOCAL_STORAGE', {
  providedIn: 'root',
  factory: () => {
    try {
      return window.localStorage;
    } catch {
      return null;
    }
  },
});

/** The desktop host's page bridge; null in a plain browser. */
export const SHELL_BRIDGE = new InjectionToken<ShellBridge | null>('SHELL_BRIDGE', {
  providedIn: 'root',
  factory: () => {
    const bridge = (window as unknown as { __SHELL_INTERNALS__?: ShellBridge }).__SHELL_INTERNALS__;
    return bridge === undefined ? null : bridge;
  },
});

export const API_BASE = new InjectionToken<string>('API_BASE', {
  providedIn: 'root',
  factory: () => appConfig.apiBase,
});

/** WebCrypto, or null outside a secure context, where `crypto.subtle` is missing. */
export const WEB_CRYPTO = new InjectionToken<Crypto | null>('WEB_CRYPTO', {
  providedIn: 'root',
  factory: () => (typeof crypto !== 'undefined' && crypto.subtle ? crypto : null),
});
