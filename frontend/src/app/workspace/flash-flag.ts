import { signal } from '@angular/core';

/** How long the environment and global-variables editors show "Saved". */
export const EDITOR_SAVED_MS = 1600;

/**
 * A flag that turns itself off a fixed time after it was last raised, as the short "Saved" and
 * second-click confirmations do: raising it again restarts the one timer.
 */
export class FlashFlag {
  private readonly _on = signal(false);
  readonly on = this._on.asReadonly();
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly ms: number) {}

  raise(): void {
    this.cancelTimer();
    this._on.set(true);
    this.timer = setTimeout(() => {
      this.timer = null;
      this._on.set(false);
    }, this.ms);
  }

  clear(): void {
    this.cancelTimer();
    this._on.set(false);
  }

  /** Stops the timer without changing the flag, for a component going away. */
  dispose(): void {
    this.cancelTimer();
  }

  private cancelTimer(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }
}

/** Ctrl+S in either letter case; `strict` also refuses Shift, Alt and Meta. */
export function isCtrlS(event: KeyboardEvent, strict = false): boolean {
  if (!event.ctrlKey || (event.key ?? '').toLowerCase() !== 's') return false;
  return !strict || (!event.shiftKey && !event.altKey && !event.metaKey);
}
