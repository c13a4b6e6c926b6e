import { Collection, SavedRequest } from '../../core/models';
import { filterCollectionTree, filterRequests, flatTree, readOpenGroups } from './collection-filter';

const req = (id: string, name: string, url = ''): SavedRequest => ({
  id,
  name,
  method: 'GET',
  url,
  headers: [],
  queryParams: [],
  body: '',
  bodyType: 'none',
  auth: { type: 'none' },
  inheritHeaders: true,
  inheritQueryParams: true,
  inheritAuth: true,
  skippedCollectionIds: [],
});

const col = (id: string, requests: SavedRequest[] = [], children: Collection[] = []): Collection => ({
  id,
  name: id,
  children,
  requests,
  headers: [],
  queryParams: [],
  auth: { type: 'none' },
  variables: [],
  inheritHeaders: true,
  inheritQueryParams: true,
  inheritAuth: true,
  inheritVariables: true,
});

// Users: its own name matches "users"; Orders holds a matching request deep down; Misc matches nothing.
const tree = [
  col('Users', [req('u1', 'List', 'http://api/users'), req('u2', 'Ping', 'http://api/ping')]),
  col('Orders', [req('o1', 'Create order')], [col('Archive', [req('a1', 'GET users', 'http://x')]), col('Empty')]),
  col('Misc', [req('m1', 'Health')]),
];

const shape = (nodes: Collection[]): unknown => nodes.map((c) => [c.id, c.requests.map((r) => r.id), shape(c.children)]);

describe('filterCollectionTree', () => {
  it.each<[string, string, unknown]>([
    [
      'upper case and spaces around it',
      '  USERS ',
      [
        ['Users', ['u1'], []],
        ['Orders', [], [['Archive', ['a1'], []]]],
      ],
    ],
    ['a URL fragment', 'api/ping', [['Users', ['u2'], []]]],
    ['a collection name with no matching request', 'misc', [['Misc', [], []]]],
    ['nothing', 'zzz', []],
  ])('%s', (_, query, expected) => {
    expect(shape(filterCollectionTree(tree, query))).toEqual(expected);
  });

  it.each(['', '   '])('an empty query (%j) gives the very same list back', (query) => {
    expect(filterCollectionTree(tree, query)).toBe(tree);
  });

  it('copies the nodes it keeps and leaves the stored tree alone', () => {
    const [users] = filterCollectionTree(tree, 'list');
    expect(users).not.toBe(tree[0]);
    expect(tree[0].requests).toHaveLength(2);
  });
});

describe('filterRequests', () => {
  const loose = [req('l1', 'Alpha', 'http://GET.example'), req('l2', 'Beta', 'http://b')];

  it.each<[string, string[]]>([
    [' GeT ', ['l1']],
    ['beta', ['l2']],
    ['gamma', []],
  ])('%j keeps %j', (query, ids) => {
    expect(filterRequests(loose, query).map((r) => r.id)).toEqual(ids);
  });

  it('an empty query gives the very same list', () => {
    expect(filterRequests(loose, '')).toBe(loose);
  });
});

describe('flatTree', () => {
  const rows = (open: string[], nodes = tree) => flatTree(nodes, (id) => open.includes(id)).map((r) => `${r.depth}:${r.col.id}`);

  it.each<[string[], string[]]>([
    [[], ['0:Users', '0:Orders', '0:Misc']],
    [['Orders'], ['0:Users', '0:Orders', '1:Archive', '1:Empty', '0:Misc']],
    // An open child under a closed parent stays out of sight.
    [['Archive'], ['0:Users', '0:Orders', '0:Misc']],
  ])('open %j', (open, expected) => {
    expect(rows(open)).toEqual(expected);
  });

  it('a filter never opens a group', () => {
    expect(rows([], filterCollectionTree(tree, 'users'))).toEqual(['0:Users', '0:Orders']);
  });
});

describe('readOpenGroups', () => {
  it.each<[string | null, string[]]>([
    [null, []],
    ['{not json', []],
    ['5', []],
    ['null', []],
    ['"ab"', []],
    ['["a","gone",3]', ['a', 'gone']],
  ])('%j gives %j', (text, ids) => {
    expect([...readOpenGroups(text)]).toEqual(ids);
  });
});
