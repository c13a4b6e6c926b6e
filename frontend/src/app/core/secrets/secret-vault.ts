import { Injectable, inject } from '@angular/core';
import { decode as fromBase32768, encode as toBase32768 } from 'base32768';
import { WEB_CRYPTO } from '../tokens';
import { SECRET_KEY_STORE } from './key-store';

/**
 * Marks a protected value; the digit is the format's version. Version 1 holds the IV and ciphertext
 * in Base64, 4 characters for every 3 bytes; version 2 in Base32768, 15 bits to a UTF-16
 * character, which is what local storage counts. Both are read; version 2 is written.
 */
export const PROTECTED_PREFIX = 'qlp2:';
const BASE64_PREFIX = 'qlp1:';
const IV_BYTES = 12;
export const KEY_TIMEOUT_MS = 3000;

export type Unprotected =
  /** The value as it was protected. */
  | { status: 'ok'; value: string }
  /** A stored value that was never protected, taken as it stands. */
  | { status: 'plain'; value: string }
  /** Protected under another key, or damaged: it can never be turned back. */
  | { status: 'failed' }
  /** No key or no WebCrypto in this run: the value may turn back in a later run. */
  | { status: 'unavailable' };

export function isProtected(value: unknown): value is string {
  return typeof value === 'string' && (value.startsWith(PROTECTED_PREFIX) || value.startsWith(BASE64_PREFIX));
}

function fromBase64(text: string): Uint8Array<ArrayBuffer> {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

/** The IV and ciphertext of a protected value in either format; throws when it is damaged. */
function sealedBytes(stored: string): Uint8Array<ArrayBuffer> {
  if (stored.startsWith(BASE64_PREFIX)) return fromBase64(stored.slice(BASE64_PREFIX.length));
  return fromBase32768(stored.slice(PROTECTED_PREFIX.length));
}

/**
 * AES-GCM with a random 256-bit key that is not extractable and lives in IndexedDB, made on first
 * use. A protected value is the prefix followed by the IV and the ciphertext, encoded as text.
 */
@Injectable({ providedIn: 'root' })
export class SecretVault {
  private readonly crypto = inject(WEB_CRYPTO);
  private readonly keyStore = inject(SECRET_KEY_STORE);
  /** The key store's answer, once it comes; a slow answer is still taken by later calls. */
  private key?: Promise<CryptoKey | null>;

  /**
   * The key of this run, or null when WebCrypto or the key store is unavailable, or when the store
   * has not answered within `KEY_TIMEOUT_MS`: the app waits for the key before it starts, and a
   * store that never answers must not hold it up, nor every write after it.
   */
  async currentKey(): Promise<CryptoKey | null> {
    this.key ??= this.loadKey();
    let timer: ReturnType<typeof setTimeout> | undefined;
    const late = new Promise<null>((resolve) => {
      timer = setTimeout(() => resolve(null), KEY_TIMEOUT_MS);
    });
    try {
      return await Promise.race([this.key, late]);
    } finally {
      clearTimeout(timer);
    }
  }

  /** The protected form, or null when it cannot be made: the caller then stores nothing. */
  async protect(plain: string): Promise<string | null> {
    const key = await this.currentKey();
    if (!key || !this.crypto) return null;
    try {
      const iv = this.crypto.getRandomValues(new Uint8Array(IV_BYTES));
      const sealed = await this.crypto.subtle.encrypt({ name: 'AES-GCM', iv }, key, new TextEncoder().encode(plain));
      const out = new Uint8Array(IV_BYTES + sealed.byteLength);
      out.set(iv, 0);
      out.set(new Uint8Array(sealed), IV_BYTES);
      return PROTECTED_PREFIX + toBase32768(out);
    } catch {
      return null;
    }
  }

  async unprotect(stored: string): Promise<Unprotected> {
    if (!isProtected(stored)) return { status: 'plain', value: stored };
    const key = await this.currentKey();
    if (!key || !this.crypto) return { status: 'unavailable' };
    try {
      const bytes = sealedBytes(stored);
      if (bytes.length <= IV_BYTES) return { status: 'failed' };
      const opened = await this.crypto.subtle.decrypt({ name: 'AES-GCM', iv: bytes.subarray(0, IV_BYTES) }, key, bytes.subarray(IV_BYTES));
      return { status: 'ok', value: new TextDecoder().decode(opened) };
    } catch {
      return { status: 'failed' };
    }
  }

  private async loadKey(): Promise<CryptoKey | null> {
    const subtle = this.crypto?.subtle;
    if (!subtle) return null;
    try {
      return await this.keyStore.getOrCreate(
        () => subtle.generateKey({ name: 'AES-GCM', length: 256 }, false, ['encrypt', 'decrypt']) as Promise<CryptoKey>,
      );
    } catch (error) {
      console.error('Secret key unavailable', error);
      return null;
    }
  }
}
