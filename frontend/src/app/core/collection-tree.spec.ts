import { applyStoredOrder, buildTree, filterTree, flattenTree, insertChild } from './collection-tree';
import { Collection } from './models';
import { MemoryStorage, collectionOf } from './testing/fakes';

const col = collectionOf;

describe('buildTree', () => {
  it('nests by parentId, keeps list order, and puts orphans at the top', () => {
    const tree = buildTree([col('a'), col('b', { parentId: 'a' }), col('orphan', { parentId: 'gone' }), col('c', { parentId: 'a' })]);
    expect(tree.map((c) => c.id)).toEqual(['a', 'orphan']);
    expect(tree[0].children.map((c) => c.id)).toEqual(['b', 'c']);
  });

  it('shows collections whose parents loop nowhere', () => {
    const tree = buildTree([col('x', { parentId: 'y' }), col('y', { parentId: 'x' }), col('top')]);
    expect(flattenTree(tree).map((c) => c.id)).toEqual(['top']);
  });

  it('copies the nodes and leaves the list unchanged', () => {
    const list = [col('a', { children: [col('stale')] }), col('b', { parentId: 'a' })];
    const tree = buildTree(list);
    expect(tree[0]).not.toBe(list[0]);
    expect(list[0].children.map((c) => c.id)).toEqual(['stale']);
    expect(tree[0].children.map((c) => c.id)).toEqual(['b']);
  });
});

describe('tree changes', () => {
  const tree = buildTree([col('a'), col('b', { parentId: 'a' }), col('c', { parentId: 'b' }), col('d')]);

  it('filterTree drops a node with its subtree at any depth', () => {
    expect(flattenTree(filterTree(tree, 'b')).map((c) => c.id)).toEqual(['a', 'd']);
    expect(flattenTree(filterTree(tree, 'c')).map((c) => c.id)).toEqual(['a', 'b', 'd']);
  });

  it('insertChild appends at any depth, and nowhere for an unknown parent', () => {
    expect(flattenTree(insertChild(tree, 'c', col('e'))).map((c) => c.id)).toEqual(['a', 'b', 'c', 'e', 'd']);
    expect(flattenTree(insertChild(tree, 'zz', col('e'))).map((c) => c.id)).toEqual(['a', 'b', 'c', 'd']);
  });

  it('changes build new nodes along the path and keep the others', () => {
    const next = insertChild(tree, 'c', col('e'));
    expect(next[1]).toBe(tree[1]);
    expect(next[0]).not.toBe(tree[0]);
    expect(flattenTree(tree).map((c) => c.id)).toEqual(['a', 'b', 'c', 'd']);
  });
});

describe('applyStoredOrder', () => {
  const withRequests = (id: string, ids: string[]) => col(id, { requests: ids.map((r) => ({ id: r }) as Collection['requests'][number]) });
  const list = [withRequests('a', ['r1', 'r2', 'r3']), col('b'), col('c')];
  const order = (l: Collection[]) => l.map((c) => `${c.id}[${c.requests.map((r) => r.id).join(',')}]`);

  it.each<[string, Record<string, string>, string[]]>([
    ['nothing stored', {}, ['a[r1,r2,r3]', 'b[]', 'c[]']],
    ['a collection order naming a deleted one', { 'quillon:collection-order': '["c","gone","a"]' }, ['c[]', 'a[r1,r2,r3]', 'b[]']],
    ['an empty collection order', { 'quillon:collection-order': '[]' }, ['a[r1,r2,r3]', 'b[]', 'c[]']],
    ['a request order', { 'quillon:request-order': '{"a":["r3","x","r1"]}' }, ['a[r3,r1,r2]', 'b[]', 'c[]']],
    [
      'a request order that does not parse',
      { 'quillon:collection-order': '["c"]', 'quillon:request-order': '{oops' },
      ['a[r1,r2,r3]', 'b[]', 'c[]'],
    ],
    [
      'a collection order that does not parse',
      { 'quillon:collection-order': 'nope', 'quillon:request-order': '{"a":["r2"]}' },
      ['a[r1,r2,r3]', 'b[]', 'c[]'],
    ],
  ])('%s', (_, stored, expected) => {
    expect(order(applyStoredOrder(list, new MemoryStorage(stored)))).toEqual(expected);
  });
});
