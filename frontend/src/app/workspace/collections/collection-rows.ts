// The sidebar's shown rows as one list of set heights, and the groups the drawn part of it makes.
import { SavedRequest } from '../../core/models';
import { RowWindow, rowTops } from '../../shared/virtual-rows/virtual-rows';
import { Dragged } from './collection-drop';
import { TreeRow } from './collection-filter';

/** Heights as the styles give them: a row, the "No requests yet" line, the loose block's divider with its margins. */
export const ROW_PX = 28;
export const EMPTY_LINE_PX = 24;
export const DIVIDER_PX = 13;

/** One line of the scroll area. `index` counts as the drag handlers do: in the loose list, in `flatTree`, in a collection's requests. */
export type SidebarRow =
  | { kind: 'loose'; request: SavedRequest; index: number }
  | { kind: 'divider' }
  | { kind: 'collection'; tree: TreeRow; group: number; open: boolean }
  | { kind: 'request'; request: SavedRequest; index: number; tree: TreeRow; group: number }
  | { kind: 'empty'; tree: TreeRow; group: number };

export interface SidebarRows {
  readonly rows: readonly SidebarRow[];
  /** Where each row begins, then where the last ends (`rowTops`). */
  readonly tops: readonly number[];
}

const heightOf = (row: SidebarRow) => (row.kind === 'divider' ? DIVIDER_PX : row.kind === 'empty' ? EMPTY_LINE_PX : ROW_PX);

const isEmptyCollection = (tree: TreeRow) => tree.col.requests.length === 0 && tree.col.children.length === 0;

/** The loose rows and their divider, then each tree row's header and, while it is open, its requests or its empty line. */
export function sidebarRows(loose: readonly SavedRequest[], tree: readonly TreeRow[], isOpen: (id: string) => boolean): SidebarRows {
  const rows: SidebarRow[] = loose.map((request, index) => ({ kind: 'loose', request, index }));
  if (loose.length > 0) rows.push({ kind: 'divider' });
  tree.forEach((row, group) => {
    const open = isOpen(row.col.id);
    rows.push({ kind: 'collection', tree: row, group, open });
    if (!open) return;
    row.col.requests.forEach((request, index) => rows.push({ kind: 'request', request, index, tree: row, group }));
    if (isEmptyCollection(row)) rows.push({ kind: 'empty', tree: row, group });
  });
  return { rows, tops: rowTops(rows.map(heightOf)) };
}

/** The row of what is being dragged, or -1. */
export function draggedRow(list: SidebarRows, dragged: Dragged | null): number {
  if (!dragged) return -1;
  return list.rows.findIndex((row) => {
    switch (dragged.kind) {
      case 'collection':
        return row.kind === 'collection' && row.group === dragged.row;
      case 'request':
        return row.kind === 'request' && row.request.id === dragged.request.id && row.tree.col.id === dragged.collectionId;
      case 'loose':
        return row.kind === 'loose' && row.request.id === dragged.request.id;
    }
  });
}

/**
 * A drawn row. A parked one lies outside the window and is drawn out of sight: the source of a
 * drag that has scrolled away, kept so that its dragend still comes.
 */
export interface Drawn<T> {
  readonly row: T;
  readonly parked: boolean;
}

type LooseRow = Extract<SidebarRow, { kind: 'loose' }>;
type RequestRow = Extract<SidebarRow, { kind: 'request' }>;

/** The drawn rows of one part of the list: the loose block, the divider, or one collection's row group. */
export type Segment =
  | { kind: 'loose'; key: string; rows: Drawn<LooseRow>[]; parked: boolean }
  | { kind: 'divider'; key: string }
  | {
      kind: 'group';
      key: string;
      tree: TreeRow;
      group: number;
      header: Drawn<TreeRow> | null;
      requests: Drawn<RequestRow>[];
      /** The "No requests yet" line: in view while open, or under a drawn header while closed (hidden then). */
      empty: boolean;
      parked: boolean;
    };

const keyOf = (row: SidebarRow) => (row.kind === 'loose' ? 'loose' : row.kind === 'divider' ? 'divider' : `group:${row.tree.col.id}`);

/** The rows of `window`, and the `pinned` one wherever it is, in groups as the template draws them. */
export function drawnSegments(list: SidebarRows, window: RowWindow, pinned = -1): Segment[] {
  const drawn: number[] = [];
  if (pinned >= 0 && pinned < window.first) drawn.push(pinned);
  for (let i = window.first; i < window.end; i++) drawn.push(i);
  if (pinned >= window.end && pinned < list.rows.length) drawn.push(pinned);

  const segments: Segment[] = [];
  for (const at of drawn) {
    const row = list.rows[at];
    const parked = at < window.first || at >= window.end;
    const key = keyOf(row);
    let last = segments[segments.length - 1];
    if (last?.key !== key) {
      last =
        row.kind === 'loose'
          ? { kind: 'loose', key, rows: [], parked: true }
          : row.kind === 'divider'
            ? { kind: 'divider', key }
            : { kind: 'group', key, tree: row.tree, group: row.group, header: null, requests: [], empty: false, parked: true };
      segments.push(last);
    }
    if (last.kind === 'divider') continue;
    last.parked &&= parked;
    if (last.kind === 'loose' && row.kind === 'loose') last.rows.push({ row, parked });
    else if (last.kind === 'group') {
      if (row.kind === 'collection') {
        last.header = { row: row.tree, parked };
        last.empty ||= !parked && !row.open && isEmptyCollection(row.tree);
      } else if (row.kind === 'request') last.requests.push({ row, parked });
      else if (row.kind === 'empty') last.empty = true;
    }
  }
  return segments;
}
