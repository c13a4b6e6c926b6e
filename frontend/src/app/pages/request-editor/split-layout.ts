import { computed, inject, signal } from '@angular/core';
import { LayoutStorage } from '../../core/layout-storage.service';
import { LayoutState } from '../../core/models';
import { SettingsService } from '../../core/settings.service';
import { DragMove } from '../../shared/drag-resize/drag-resize.directive';

export type SplitKey = 'splitSideBySide' | 'splitStacked';

export const SPLIT_DEFAULTS: Readonly<Record<SplitKey, number>> = { splitSideBySide: 50, splitStacked: 45 };
export const SPLIT_MIN_PERCENT = 20;
export const SPLIT_MAX_PERCENT = 80;
export const LAYOUT_STORAGE_KEY = 'quillon_layout';

/** A stored ratio counts when it is a number from 20 to 80; anything else gives the default. */
export function readSplit(doc: Partial<LayoutState> | null, key: SplitKey): number {
  const value: unknown = doc?.[key];
  return typeof value === 'number' && value >= SPLIT_MIN_PERCENT && value <= SPLIT_MAX_PERCENT ? value : SPLIT_DEFAULTS[key];
}

/** The pointer's position along the split as a percentage, clamped to 20…80, to one decimal. */
export function splitPercent(pointer: number, start: number, size: number): number {
  const raw = ((pointer - start) / size) * 100;
  const clamped = Math.min(SPLIT_MAX_PERCENT, Math.max(SPLIT_MIN_PERCENT, raw));
  return Math.round(clamped * 10) / 10;
}

/**
 * The split between the request and the response pane: its two ratios, read once from the layout
 * document and written at the end of each drag and on each reset. Made in an injection context.
 */
export class SplitLayout {
  private readonly layout = inject(LayoutStorage);
  private readonly settings = inject(SettingsService);

  readonly sideBySide = signal(SPLIT_DEFAULTS.splitSideBySide);
  readonly stackedRatio = signal(SPLIT_DEFAULTS.splitStacked);
  readonly stacked = computed(() => this.settings.settings().requestLayout === 'stacked');
  readonly ratio = computed(() => (this.stacked() ? this.stackedRatio() : this.sideBySide()));
  readonly resizing = signal(false);
  /** The split's box, taken once per drag. */
  private dragBox: DOMRect | null = null;

  constructor(private readonly element: () => HTMLElement | undefined) {
    const stored = this.layout.read();
    this.sideBySide.set(readSplit(stored, 'splitSideBySide'));
    this.stackedRatio.set(readSplit(stored, 'splitStacked'));
  }

  save(): void {
    this.layout.update({ splitSideBySide: this.sideBySide(), splitStacked: this.stackedRatio() });
  }

  start(): void {
    this.dragBox = this.element()?.getBoundingClientRect() ?? null;
    this.resizing.set(!!this.dragBox);
  }

  move(move: DragMove): void {
    const box = this.dragBox;
    if (!this.resizing() || !box) return;
    const stacked = this.stacked();
    const size = stacked ? box.height : box.width;
    if (size <= 0) return;
    const percent = stacked ? splitPercent(move.clientY, box.top, size) : splitPercent(move.clientX, box.left, size);
    (stacked ? this.stackedRatio : this.sideBySide).set(percent);
  }

  end(): void {
    if (!this.resizing()) return;
    this.resizing.set(false);
    this.dragBox = null;
    this.save();
  }

  /** Only the current layout's ratio goes back to its default. */
  reset(): void {
    if (this.stacked()) this.stackedRatio.set(SPLIT_DEFAULTS.splitStacked);
    else this.sideBySide.set(SPLIT_DEFAULTS.splitSideBySide);
    this.save();
  }
}
