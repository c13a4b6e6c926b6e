import { LayoutState } from '../core/models';

/** The two keys of the shared layout document that the shell owns. */
export type ShellLayout = Pick<LayoutState, 'sidebarOpen' | 'sidebarWidth'>;

export const DEFAULT_SHELL_LAYOUT: Readonly<ShellLayout> = { sidebarOpen: true, sidebarWidth: 256 };
export const SIDEBAR_MIN_WIDTH = 160;
export const SIDEBAR_MAX_WIDTH = 600;

/** Stored values are laid over the defaults as they are, without a check of type or range. */
export function shellLayoutFrom(stored: Partial<LayoutState> | null): ShellLayout {
  const layout = { ...DEFAULT_SHELL_LAYOUT, ...(stored ?? {}) };
  return { sidebarOpen: layout.sidebarOpen, sidebarWidth: layout.sidebarWidth };
}

export function clampSidebarWidth(width: number): number {
  return Math.min(SIDEBAR_MAX_WIDTH, Math.max(SIDEBAR_MIN_WIDTH, width));
}
