import { LayoutState } from '../../core/models';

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
