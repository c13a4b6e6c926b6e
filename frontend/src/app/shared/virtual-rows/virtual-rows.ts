import { NgZone, signal } from '@angular/core';

/** The rows from `first` up to, not including, `end`. */
export interface RowWindow {
  readonly first: number;
  readonly end: number;
}

/** Rows drawn above and below the view, so a short scroll shows no blank edge before the next frame. */
export const OVERSCAN_ROWS = 30;
/** Rows drawn while the view has no height yet (not laid out). */
export const UNMEASURED_VIEW_ROWS = 100;

/** The rows from `top` on, `shown` of them, with the overscan on both sides, within `count`. */
function overscanned(top: number, shown: number, count: number, overscan: number): RowWindow {
  const first = Math.min(count, Math.max(0, top - overscan));
  return { first, end: Math.min(count, top + shown + overscan) };
}

/** The rows to draw of `count` rows of `rowHeight` pixels, for a view `viewHeight` high scrolled to `scrollTop`. */
export function rowWindow(scrollTop: number, viewHeight: number, rowHeight: number, count: number, overscan = OVERSCAN_ROWS): RowWindow {
  const top = Math.floor(Math.max(0, scrollTop) / rowHeight);
  const shown = viewHeight > 0 ? Math.ceil(viewHeight / rowHeight) : UNMEASURED_VIEW_ROWS;
  return overscanned(top, shown, count, overscan);
}

/** Where each row begins, and last where the last row ends: a list of rows of set but differing heights. */
export function rowTops(heights: readonly number[]): number[] {
  const tops = new Array<number>(heights.length + 1);
  tops[0] = 0;
  for (let i = 0; i < heights.length; i++) tops[i + 1] = tops[i] + heights[i];
  return tops;
}

/** The row that holds pixel `y` of rows beginning at `tops` (`rowTops`); the last row for a `y` past the end. */
export function rowAt(tops: readonly number[], y: number): number {
  let low = 0;
  let high = tops.length - 2;
  while (low < high) {
    const mid = (low + high + 1) >> 1;
    if (tops[mid] <= y) low = mid;
    else high = mid - 1;
  }
  return Math.max(0, low);
}

/** As `rowWindow`, for rows beginning at `tops` (`rowTops`). */
export function rowWindowAt(scrollTop: number, viewHeight: number, tops: readonly number[], overscan = OVERSCAN_ROWS): RowWindow {
  const count = tops.length - 1;
  if (count <= 0) return { first: 0, end: 0 };
  const top = rowAt(tops, Math.max(0, scrollTop));
  const shown = viewHeight > 0 ? rowAt(tops, scrollTop + viewHeight - 1) - top + 1 : UNMEASURED_VIEW_ROWS;
  return overscanned(top, shown, count, overscan);
}

/**
 * Follows a scrolling element for a list that draws only the rows in view. Scroll events stay
 * outside change detection; it re-enters only when the window of rows moves by a row.
 */
export class ScrollWindow {
  /** The first row in view, and how many fit. */
  private readonly view = signal({ top: 0, height: 0 });
  /** The height of a drawn row, measured once one is drawn. */
  readonly rowHeight = signal(0);

  constructor(
    private readonly zone: NgZone,
    private readonly defaultRowHeight: number,
  ) {}

  /** The rows to draw of `count`. */
  window(count: number): RowWindow {
    const { top, height } = this.view();
    const row = this.height();
    return rowWindow(top * row, height, row, count);
  }

  /** The rows to draw of rows beginning at `tops` (`rowTops`); the view follows the scrolling in steps of `height()`. */
  windowAt(tops: readonly number[]): RowWindow {
    const { top, height } = this.view();
    return rowWindowAt(top * this.height(), height, tops);
  }

  /** The pixel height of a row, measured or assumed. */
  height(): number {
    return this.rowHeight() || this.defaultRowHeight;
  }

  /** Follows `element`'s scrolling and size; returns what stops it. */
  attach(element: HTMLElement): () => void {
    return this.zone.runOutsideAngular(() => {
      const update = () => {
        const row = this.height();
        const next = { top: Math.floor(element.scrollTop / row), height: Math.ceil(element.clientHeight / row) * row };
        const now = this.view();
        if (next.top !== now.top || next.height !== now.height) this.zone.run(() => this.view.set(next));
      };
      element.addEventListener('scroll', update, { passive: true });
      const resize = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(update);
      resize?.observe(element);
      update();
      return () => {
        element.removeEventListener('scroll', update);
        resize?.disconnect();
      };
    });
  }

  /** Takes the height of a drawn row, once it has one. */
  measure(row: HTMLElement | undefined): void {
    const height = row?.getBoundingClientRect().height ?? 0;
    if (height > 0 && Math.abs(height - this.rowHeight()) > 0.01) this.rowHeight.set(height);
  }
}
