import { Injectable, signal } from '@angular/core';
import { ConsoleEntry, uuidv4 } from './models';

export const CONSOLE_MAX_ENTRIES = 500;

/** The in-memory log of exchanges, newest first; never persisted. */
@Injectable({ providedIn: 'root' })
export class ConsoleService {
  private readonly _entries = signal<ConsoleEntry[]>([]);
  readonly entries = this._entries.asReadonly();

  log(entry: Omit<ConsoleEntry, 'id'> & { id?: string }): void {
    const logged: ConsoleEntry = { ...entry, id: uuidv4() };
    this._entries.update((list) => [logged, ...list].slice(0, CONSOLE_MAX_ENTRIES));
  }

  clear(): void {
    this._entries.set([]);
  }
}
