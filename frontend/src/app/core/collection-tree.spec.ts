import { applyStoredOrder, buildTree, filterTree, flattenTree, insertChild, resolveEffectiveSettings } from './collection-tree';
import { AuthConfig, Collection, KeyValuePair } from './models';
import { MemoryStorage, collectionOf } from './testing/fakes';

const kv = (key: string, value = key, enabled = true): KeyValuePair => ({ id: `${key}=${value}`, key, value, enabled });

const col = collectionOf;

const bearer = (token: string): AuthConfig => ({ type: 'bearer', token });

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

describe('resolveEffectiveSettings', () => {
  // A (top) > B > C, each with its own header, parameter, auth and variables.
  const chain = (b: Partial<Collection> = {}, c: Partial<Collection> = {}, a: Partial<Collection> = {}) => [
    col('A', { headers: [kv('hA')], queryParams: [kv('qA')], auth: bearer('A'), variables: [kv('v', 'fromA'), kv('onlyA')], ...a }),
    col('B', { parentId: 'A', headers: [kv('hB')], queryParams: [kv('qB')], auth: bearer('B'), variables: [kv('onlyB')], ...b }),
    col('C', { parentId: 'B', headers: [kv('hC')], queryParams: [kv('qC')], auth: bearer('C'), variables: [kv('v', 'fromC')], ...c }),
  ];
  const summary = (flat: Collection[], id: string | null, skipped?: string[]) => {
    const s = resolveEffectiveSettings(flat, id, skipped);
    return {
      headers: s.headers.map((h) => h.key),
      params: s.queryParams.map((q) => q.key),
      auth: s.auth.type === 'none' ? 'none' : s.auth.token,
      vars: s.variables.map((v) => `${v.key}=${v.value}`),
    };
  };

  it.each<[string, Collection[], string | null, string[] | undefined, ReturnType<typeof summary>]>([
    [
      'all take part: deepest first, deepest auth, deepest variable at its first place',
      chain(),
      'C',
      undefined,
      { headers: ['hC', 'hB', 'hA'], params: ['qC', 'qB', 'qA'], auth: 'C', vars: ['v=fromC', 'onlyA=onlyA', 'onlyB=onlyB'] },
    ],
    [
      'B inherits no headers: only B loses its headers',
      chain({ inheritHeaders: false }),
      'C',
      undefined,
      { headers: ['hC', 'hA'], params: ['qC', 'qB', 'qA'], auth: 'C', vars: ['v=fromC', 'onlyA=onlyA', 'onlyB=onlyB'] },
    ],
    [
      'C inherits no auth and no variables',
      chain({}, { inheritAuth: false, inheritVariables: false }),
      'C',
      undefined,
      { headers: ['hC', 'hB', 'hA'], params: ['qC', 'qB', 'qA'], auth: 'B', vars: ['v=fromA', 'onlyA=onlyA', 'onlyB=onlyB'] },
    ],
    [
      'a top collection takes part with every flag off',
      chain({}, {}, { inheritHeaders: false, inheritQueryParams: false, inheritAuth: false, inheritVariables: false }),
      'A',
      undefined,
      { headers: ['hA'], params: ['qA'], auth: 'A', vars: ['v=fromA', 'onlyA=onlyA'] },
    ],
    [
      'a skipped top collection drops only its own settings',
      chain(),
      'C',
      ['A'],
      { headers: ['hC', 'hB'], params: ['qC', 'qB'], auth: 'C', vars: ['onlyB=onlyB', 'v=fromC'] },
    ],
    [
      'a "none" auth below passes the one above on',
      chain({}, { auth: { type: 'none' } }),
      'C',
      undefined,
      { headers: ['hC', 'hB', 'hA'], params: ['qC', 'qB', 'qA'], auth: 'B', vars: ['v=fromC', 'onlyA=onlyA', 'onlyB=onlyB'] },
    ],
    [
      'disabled and keyless rows do not count; disabled variables do not either',
      chain({ headers: [kv('off', 'x', false), kv('')], variables: [kv('onlyB', 'x', false)] }),
      'B',
      undefined,
      { headers: ['hA'], params: ['qB', 'qA'], auth: 'B', vars: ['v=fromA', 'onlyA=onlyA'] },
    ],
    ['an unknown collection', chain(), 'nope', undefined, { headers: [], params: [], auth: 'none', vars: [] }],
    ['no collection', chain(), null, undefined, { headers: [], params: [], auth: 'none', vars: [] }],
    [
      'a parent chain that loops',
      [col('X', { parentId: 'Y', headers: [kv('hX')] }), col('Y', { parentId: 'X', headers: [kv('hY')] })],
      'X',
      undefined,
      { headers: [], params: [], auth: 'none', vars: [] },
    ],
  ])('%s', (_, flat, id, skipped, expected) => {
    expect(summary(flat, id, skipped)).toEqual(expected);
  });

  it('accepts the skipped ids as a set', () => {
    expect(summary(chain(), 'C', undefined)).not.toEqual(summary(chain(), 'C', ['C']));
    expect(resolveEffectiveSettings(chain(), 'C', new Set(['C', 'B'])).headers.map((h) => h.key)).toEqual(['hA']);
  });
});
