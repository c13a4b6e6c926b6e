import { Collection, SavedRequest } from '../../core/models';
import { DropAction, DropLists, DropTarget, Dragged, dropAction } from './collection-drop';
import { filterCollectionTree, flatTree } from './collection-filter';

const req = (id: string, collectionId?: string): SavedRequest => ({ id, name: id, url: '', collectionId }) as SavedRequest;
const col = (id: string, fields: Partial<Collection> = {}): Collection =>
  ({ id, name: id, parentId: null, children: [], requests: [], ...fields }) as Collection;

// A (open, with sub-collections A1 and A2), B, C at the top; Q holds A, B x, C, D x; two loose requests.
const q = col('Q', { requests: ['qa', 'qb x', 'qc', 'qd x'].map((id) => req(id, 'Q')) });
const a1 = col('A1', { parentId: 'A' });
const a2 = col('A2', { parentId: 'A' });
const top = [col('A', { children: [a1, a2] }), col('B', { name: 'B x' }), col('C'), q];
const loose = [req('L1'), req('L2'), req('L3')];
const lists = (query = ''): DropLists => {
  const shown = filterCollectionTree(top, query);
  return {
    rows: flatTree(shown, (id) => id === 'A' || id === 'Q'),
    topLevel: top,
    allCollections: [top[0], a1, a2, ...top.slice(1)],
    loose,
  };
};
// Rows without a filter: A, A1, A2, B, C, Q.
const row = (id: string, query = '') => lists(query).rows.findIndex((r) => r.col.id === id);
const ofQ = (id: string) => q.requests.find((r) => r.id === id)!;

describe('dropAction', () => {
  it.each<[string, Dragged, DropTarget, DropAction, string?]>([
    // Top-level reorder: positions in the full top-level list.
    [
      'C onto B, upwards, lands before it',
      { kind: 'collection', row: row('C') },
      { kind: 'group', row: row('B') },
      { kind: 'reorder-collections', from: 2, to: 1 },
    ],
    [
      'B onto C, downwards, lands after it',
      { kind: 'collection', row: row('B') },
      { kind: 'group', row: row('C') },
      { kind: 'reorder-collections', from: 1, to: 2 },
    ],
    ['a collection onto its own row', { kind: 'collection', row: row('B') }, { kind: 'group', row: row('B') }, { kind: 'none' }],
    ['a sub-collection onto a top-level one', { kind: 'collection', row: row('A2') }, { kind: 'group', row: row('B') }, { kind: 'none' }],
    ['a top-level one onto a sub-collection', { kind: 'collection', row: row('B') }, { kind: 'group', row: row('A1') }, { kind: 'none' }],
    [
      'with a filter showing only B and Q, Q onto B moves in the full list',
      { kind: 'collection', row: row('Q', 'x') },
      { kind: 'group', row: row('B', 'x') },
      { kind: 'reorder-collections', from: 3, to: 1 },
      'x',
    ],
    ['a row that is gone', { kind: 'collection', row: 99 }, { kind: 'group', row: row('B') }, { kind: 'none' }],
    [
      'a collection onto a request row',
      { kind: 'collection', row: row('B') },
      { kind: 'request', collectionId: 'Q', request: ofQ('qa') },
      { kind: 'none' },
    ],
    ['a collection onto the loose area', { kind: 'collection', row: row('B') }, { kind: 'loose-area' }, { kind: 'none' }],
  ])('%s', (_, dragged, target, action, query) => {
    expect(dropAction(dragged, target, lists(query))).toEqual(action);
  });

  const fromQ = (id: string): Dragged => ({ kind: 'request', request: ofQ(id), collectionId: 'Q' });
  const looseOne = (id: string): Dragged => ({ kind: 'loose', request: loose.find((r) => r.id === id)! });

  it.each<[string, Dragged, DropTarget, DropAction]>([
    ['a request onto its own collection', fromQ('qa'), { kind: 'group', row: row('Q') }, { kind: 'none' }],
    [
      'a request onto another collection',
      fromQ('qa'),
      { kind: 'group', row: row('A1') },
      { kind: 'move', request: ofQ('qa'), targetId: 'A1' },
    ],
    [
      'a request onto a row of another collection goes to that collection',
      fromQ('qa'),
      { kind: 'request', collectionId: 'C', request: req('c1', 'C') },
      { kind: 'move', request: ofQ('qa'), targetId: 'C' },
    ],
    [
      'D x onto B x while only they show gives A, D, B, C',
      fromQ('qd x'),
      { kind: 'request', collectionId: 'Q', request: ofQ('qb x') },
      { kind: 'reorder-requests', collectionId: 'Q', from: 3, to: 1 },
    ],
    ['a request onto its own row', fromQ('qc'), { kind: 'request', collectionId: 'Q', request: ofQ('qc') }, { kind: 'none' }],
    [
      'a request onto a loose row becomes loose',
      fromQ('qc'),
      { kind: 'loose', request: loose[0] },
      { kind: 'move', request: ofQ('qc'), targetId: null },
    ],
    [
      'a request onto the loose area becomes loose',
      fromQ('qc'),
      { kind: 'loose-area' },
      { kind: 'move', request: ofQ('qc'), targetId: null },
    ],
    [
      'a loose request onto a collection',
      looseOne('L1'),
      { kind: 'group', row: row('B') },
      { kind: 'move', request: loose[0], targetId: 'B' },
    ],
    [
      'a loose request onto a request row',
      looseOne('L1'),
      { kind: 'request', collectionId: 'Q', request: ofQ('qa') },
      { kind: 'move', request: loose[0], targetId: 'Q' },
    ],
    [
      'a loose request onto another loose one',
      looseOne('L3'),
      { kind: 'loose', request: loose[0] },
      { kind: 'reorder-loose', from: 2, to: 0 },
    ],
    ['a loose request onto itself', looseOne('L2'), { kind: 'loose', request: loose[1] }, { kind: 'none' }],
    ['a loose request onto the loose area', looseOne('L2'), { kind: 'loose-area' }, { kind: 'none' }],
    [
      'a request the service no longer lists',
      { kind: 'request', request: req('gone', 'Q'), collectionId: 'Q' },
      { kind: 'request', collectionId: 'Q', request: ofQ('qa') },
      { kind: 'none' },
    ],
  ])('%s', (_, dragged, target, action) => {
    expect(dropAction(dragged, target, lists())).toEqual(action);
  });
});
