// What a drop in the sidebar tree does, as a pure function of what is dragged and where it lands.
import { Collection, SavedRequest } from '../../core/models';
import { TreeRow } from './collection-filter';

/** What is being dragged: a tree row, a request of a collection, or a loose request. */
export type Dragged =
  | { kind: 'collection'; row: number }
  | { kind: 'request'; request: SavedRequest; collectionId: string }
  | { kind: 'loose'; request: SavedRequest };

/** Where it is dropped: a collection's row group, a request row, a loose row, or the loose area around the rows. */
export type DropTarget =
  | { kind: 'group'; row: number }
  | { kind: 'request'; collectionId: string; request: SavedRequest }
  | { kind: 'loose'; request: SavedRequest }
  | { kind: 'loose-area' };

export type DropAction =
  | { kind: 'none' }
  | { kind: 'reorder-collections'; from: number; to: number }
  | { kind: 'reorder-requests'; collectionId: string; from: number; to: number }
  | { kind: 'reorder-loose'; from: number; to: number }
  /** `targetId` null makes the request loose. */
  | { kind: 'move'; request: SavedRequest; targetId: string | null };

/** The lists a drop is judged against: the shown rows, and the full lists the service holds. */
export interface DropLists {
  rows: readonly TreeRow[];
  topLevel: readonly Collection[];
  allCollections: readonly Collection[];
  loose: readonly SavedRequest[];
}

const NONE: DropAction = { kind: 'none' };

/**
 * Only top-level collections reorder: sub-collections have no stored order, and a collection
 * write carries no parent, so a drag that involves one is refused.
 */
export function isTopLevelRow(rows: readonly TreeRow[], row: number): boolean {
  const at = rows[row];
  return !!at && !at.col.parentId;
}

/** Positions of two items in a full list: a filter may hide rows, so row indices will not do. */
function positions<T extends { id: string }>(list: readonly T[], dragged: T, target: T): { from: number; to: number } | null {
  const from = list.findIndex((x) => x.id === dragged.id);
  const to = list.findIndex((x) => x.id === target.id);
  return from >= 0 && to >= 0 && from !== to ? { from, to } : null;
}

export function dropAction(dragged: Dragged, target: DropTarget, lists: DropLists): DropAction {
  const from = dragged.kind === 'request' ? dragged.collectionId : '';
  switch (target.kind) {
    case 'group': {
      const col = lists.rows[target.row]?.col;
      if (!col) return NONE;
      if (dragged.kind !== 'collection') return col.id === from ? NONE : { kind: 'move', request: dragged.request, targetId: col.id };
      if (dragged.row === target.row || !isTopLevelRow(lists.rows, dragged.row) || !isTopLevelRow(lists.rows, target.row)) return NONE;
      const at = positions(lists.topLevel, lists.rows[dragged.row].col, col);
      return at ? { kind: 'reorder-collections', ...at } : NONE;
    }
    case 'request': {
      if (dragged.kind === 'collection') return NONE;
      if (from !== target.collectionId) return { kind: 'move', request: dragged.request, targetId: target.collectionId };
      const full = lists.allCollections.find((c) => c.id === target.collectionId)?.requests ?? [];
      const at = positions(full, dragged.request, target.request);
      return at ? { kind: 'reorder-requests', collectionId: target.collectionId, ...at } : NONE;
    }
    case 'loose': {
      if (dragged.kind === 'collection') return NONE;
      if (dragged.kind === 'request') return { kind: 'move', request: dragged.request, targetId: null };
      const at = positions(lists.loose, dragged.request, target.request);
      return at ? { kind: 'reorder-loose', ...at } : NONE;
    }
    case 'loose-area':
      return dragged.kind === 'request' ? { kind: 'move', request: dragged.request, targetId: null } : NONE;
  }
}
