// The collection tree: building it from the flat list and the stored orders.
import { Collection, SavedRequest } from './models';

export const COLLECTION_ORDER_KEY = 'quillon:collection-order';
export const REQUEST_ORDER_KEY = 'quillon:request-order';
export const LOOSE_ORDER_KEY = 'quillon:loose-order';

/** Every node, depth first, each before its children. */
export function flattenTree(tree: readonly Collection[]): Collection[] {
  const out: Collection[] = [];
  const visit = (nodes: readonly Collection[]) => {
    for (const node of nodes) {
      out.push(node);
      visit(node.children);
    }
  };
  visit(tree);
  return out;
}

/** Copies of the flat list arranged by `parentId`; a missing parent puts a node at the top level. */
export function buildTree(list: readonly Collection[]): Collection[] {
  const index = new Map<string, Collection>();
  const copies = list.map((c) => ({ ...c, children: [] as Collection[] }));
  for (const copy of copies) index.set(copy.id, copy);
  const top: Collection[] = [];
  for (const copy of copies) {
    const parent = copy.parentId ? index.get(copy.parentId) : undefined;
    if (parent) parent.children.push(copy);
    else top.push(copy);
  }
  return top;
}

const sameNodes = (a: readonly Collection[], b: readonly Collection[]) => a.length === b.length && a.every((node, i) => node === b[i]);

/** Applies `change` to every node at any depth; nodes it returns unchanged keep their identity. */
export function mapTree(tree: readonly Collection[], change: (node: Collection) => Collection): Collection[] {
  return tree.map((node) => {
    const changed = change(node);
    const children = mapTree(changed.children, change);
    return sameNodes(children, changed.children) ? changed : { ...changed, children };
  });
}

/** Drops the node with that id, with its subtree, at any depth. */
export function filterTree(tree: readonly Collection[], id: string): Collection[] {
  return tree
    .filter((node) => node.id !== id)
    .map((node) => {
      const children = filterTree(node.children, id);
      return sameNodes(children, node.children) ? node : { ...node, children };
    });
}

/** Appends `child` to the children of `parentId` at any depth; the tree is unchanged when no node has that id. */
export function insertChild(tree: readonly Collection[], parentId: string, child: Collection): Collection[] {
  return mapTree(tree, (node) => (node.id === parentId ? { ...node, children: [...node.children, child] } : node));
}

/** The items named by `order` that exist, in its order, then the others in their order. */
export function orderByIds<T extends { id: string }>(items: readonly T[], order: readonly unknown[]): T[] {
  if (order.length === 0) return [...items];
  const byId = new Map(items.map((item) => [item.id, item]));
  const placed = new Set<string>();
  const out: T[] = [];
  for (const id of order) {
    const item = typeof id === 'string' ? byId.get(id) : undefined;
    if (item && !placed.has(id as string)) {
      out.push(item);
      placed.add(item.id);
    }
  }
  for (const item of items) if (!placed.has(item.id)) out.push(item);
  return out;
}

/**
 * Orders the flat list by the stored collection order, and each collection's requests by the stored
 * request order. Any failure to read or parse either document leaves the list as it is.
 */
export function applyStoredOrder(list: readonly Collection[], storage: Storage | null): Collection[] {
  try {
    const collectionText = storage?.getItem(COLLECTION_ORDER_KEY) ?? null;
    const requestText = storage?.getItem(REQUEST_ORDER_KEY) ?? null;
    const collectionOrder: unknown = collectionText === null ? [] : JSON.parse(collectionText);
    const requestOrder: unknown = requestText === null ? {} : JSON.parse(requestText);
    const ordered = Array.isArray(collectionOrder) ? orderByIds(list, collectionOrder) : [...list];
    if (requestOrder === null || typeof requestOrder !== 'object') return ordered;
    const orders = requestOrder as Record<string, unknown>;
    return ordered.map((c) => {
      const order = Object.prototype.hasOwnProperty.call(orders, c.id) ? orders[c.id] : undefined;
      return Array.isArray(order) && order.length > 0 ? { ...c, requests: orderByIds(c.requests, order) } : c;
    });
  } catch {
    return [...list];
  }
}

/** Loose requests by the stored loose order; an unreadable document leaves the answer's order. */
export function applyLooseOrder(requests: readonly SavedRequest[], storage: Storage | null): SavedRequest[] {
  try {
    const text = storage?.getItem(LOOSE_ORDER_KEY) ?? null;
    const order: unknown = text === null ? [] : JSON.parse(text);
    return Array.isArray(order) ? orderByIds(requests, order) : [...requests];
  } catch {
    return [...requests];
  }
}
