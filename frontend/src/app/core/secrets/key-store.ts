import { InjectionToken } from '@angular/core';

/** Where the protection key lives between runs. */
export interface SecretKeyStore {
  /** The stored key, or the one `create` makes and stores when none is stored yet. Rejects when the store is unavailable. */
  getOrCreate(create: () => Promise<CryptoKey>): Promise<CryptoKey>;
}

const DB_NAME = 'quillon-secrets';
const STORE = 'keys';
const KEY_ID = 'tabs';

function request<T>(req: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });
}

/**
 * Keeps a non-extractable `CryptoKey` in IndexedDB, which stores it by structured clone: the page can
 * use the key but never read its bytes.
 */
export class IndexedDbKeyStore implements SecretKeyStore {
  private db?: Promise<IDBDatabase>;

  constructor(private readonly factory: IDBFactory) {}

  async getOrCreate(create: () => Promise<CryptoKey>): Promise<CryptoKey> {
    const db = await this.open();
    const stored = await this.get(db);
    if (stored) return stored;
    // The key is made outside any transaction: a transaction that waits on other work commits early.
    const made = await create();
    try {
      await request(db.transaction(STORE, 'readwrite').objectStore(STORE).add(made, KEY_ID));
      return made;
    } catch (error) {
      // Another page of the app stored its key first: use that one.
      const winner = await this.get(db);
      if (winner) return winner;
      throw error;
    }
  }

  private open(): Promise<IDBDatabase> {
    this.db ??= new Promise((resolve, reject) => {
      const req = this.factory.open(DB_NAME, 1);
      req.onupgradeneeded = () => req.result.createObjectStore(STORE);
      req.onsuccess = () => {
        // Let another page delete or upgrade the database instead of blocking it.
        req.result.onversionchange = () => req.result.close();
        resolve(req.result);
      };
      req.onerror = () => reject(req.error);
      req.onblocked = () => reject(new Error('Key store blocked'));
    });
    return this.db;
  }

  private async get(db: IDBDatabase): Promise<CryptoKey | undefined> {
    const value: unknown = await request(db.transaction(STORE, 'readonly').objectStore(STORE).get(KEY_ID));
    return value !== null && typeof value === 'object' ? (value as CryptoKey) : undefined;
  }
}

class UnavailableKeyStore implements SecretKeyStore {
  getOrCreate(): Promise<CryptoKey> {
    return Promise.reject(new Error('IndexedDB is not available'));
  }
}

export const SECRET_KEY_STORE = new InjectionToken<SecretKeyStore>('SECRET_KEY_STORE', {
  providedIn: 'root',
  factory: () => {
    try {
      return typeof indexedDB !== 'undefined' ? new IndexedDbKeyStore(indexedDB) : new UnavailableKeyStore();
    } catch {
      return new UnavailableKeyStore();
    }
  },
});
