// The sidebar's search filter and its visible rows.
import { Collection, SavedRequest } from '../../core/models';

export interface TreeRow {
  col: Collection;
  depth: number;
}

/** The query as matched: lower case, trimmed. */
export function normalizeQuery(query: string): string {
  return query.trim().toLowerCase();
}

const requestMatches = (r: SavedRequest, q: string) => (r.name ?? '').toLowerCase().includes(q) || (r.url ?? '').toLowerCase().includes(q);

/** Requests whose name or URL holds the query; an empty query gives the very same list. */
export function filterRequests(requests: SavedRequest[], query: string): SavedRequest[] {
  const q = normalizeQuery(query);
  return q ? requests.filter((r) => requestMatches(r, q)) : requests;
}

/**
 * Copies of the collections that match: by their own name, a matching request or a matching child.
 * A copy holds only the matching requests. An empty query gives the very same list.
 */
export function filterCollectionTree(collections: Collection[], query: string): Collection[] {
  const q = normalizeQuery(query);
  if (!q) return collections;
  const visit = (nodes: readonly Collection[]): Collection[] => {
    const kept: Collection[] = [];
    for (const node of nodes) {
      const requests = node.requests.filter((r) => requestMatches(r, q));
      const children = visit(node.children);
      if (node.name.toLowerCase().includes(q) || requests.length > 0 || children.length > 0) {
        kept.push({ ...node, requests, children });
      }
    }
    return kept;
  };
  return visit(collections);
}

/** Depth-first rows; the children of a collection only while it is open. */
export function flatTree(collections: readonly Collection[], isOpen: (id: string) => boolean): TreeRow[] {
  const rows: TreeRow[] = [];
  const visit = (nodes: readonly Collection[], depth: number) => {
    for (const col of nodes) {
      rows.push({ col, depth });
      if (isOpen(col.id)) visit(col.children, depth + 1);
    }
  };
  visit(collections, 0);
  return rows;
}

/** The stored expansion set: anything unreadable or not iterable gives an empty set. */
export function readOpenGroups(text: string | null): Set<string> {
  if (text === null) return new Set();
  try {
    const value: unknown = JSON.parse(text);
    if (value === null || typeof value !== 'object' || typeof (value as Iterable<unknown>)[Symbol.iterator] !== 'function')
      return new Set();
    return new Set([...(value as Iterable<unknown>)].filter((id): id is string => typeof id === 'string'));
  } catch {
    return new Set();
  }
}
