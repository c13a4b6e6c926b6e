import { Collection, SavedRequest } from '../../core/models';
import { DIVIDER_PX, EMPTY_LINE_PX, ROW_PX, Segment, SidebarRows, draggedRow, drawnSegments, sidebarRows } from './collection-rows';
import { TreeRow, flatTree } from './collection-filter';

const req = (id: string, collectionId?: string): SavedRequest => ({ id, name: id, url: '', collectionId }) as SavedRequest;
const col = (id: string, fields: Partial<Collection> = {}): Collection =>
  ({ id, name: id, parentId: null, children: [], requests: [], ...fields }) as Collection;

// Loose L1, L2; A with requests a1, a2 and sub-collection S (empty); B empty; C with c1 and closed.
const sub = col('S', { parentId: 'A' });
const a = col('A', { requests: [req('a1', 'A'), req('a2', 'A')], children: [sub] });
const b = col('B');
const c = col('C', { requests: [req('c1', 'C')] });
const loose = [req('L1'), req('L2')];
const open = new Set(['A', 'S', 'B']);
const tree: TreeRow[] = flatTree([a, b, c], (id) => open.has(id));
const list: SidebarRows = sidebarRows(loose, tree, (id) => open.has(id));

/** A segment as a short text: its key, then its rows, a parked one in brackets. */
function described(segment: Segment): string {
  const mark = (text: string, parked: boolean) => (parked ? `[${text}]` : text);
  switch (segment.kind) {
    case 'divider':
      return 'divider';
    case 'loose':
      return `loose${segment.parked ? ' parked' : ''}: ${segment.rows.map((r) => mark(r.row.request.id, r.parked)).join(' ')}`;
    case 'group': {
      const parts = [
        ...(segment.header ? [mark(`head ${segment.tree.col.id}`, segment.header.parked)] : []),
        ...segment.requests.map((r) => mark(r.row.request.id, r.parked)),
        ...(segment.empty ? ['empty'] : []),
      ];
      return `${segment.tree.col.id}#${segment.group}${segment.parked ? ' parked' : ''}: ${parts.join(' ')}`;
    }
  }
}

describe('sidebarRows', () => {
  it('lists the loose rows, the divider, then each header with its requests or its empty line while open', () => {
    const shown = list.rows.map((row) => {
      switch (row.kind) {
        case 'loose':
          return `loose ${row.request.id}#${row.index}`;
        case 'divider':
          return 'divider';
        case 'collection':
          return `head ${row.tree.col.id}#${row.group}`;
        case 'request':
          return `req ${row.request.id}#${row.index} of ${row.tree.col.id}`;
        case 'empty':
          return `empty ${row.tree.col.id}`;
      }
    });
    expect(shown).toEqual([
      'loose L1#0',
      'loose L2#1',
      'divider',
      'head A#0',
      'req a1#0 of A',
      'req a2#1 of A',
      'head S#1',
      'empty S',
      'head B#2',
      'empty B',
      'head C#3',
    ]);
  });

  it('gives each row its height as the styles draw it', () => {
    const heights = list.tops.slice(1).map((top, i) => top - list.tops[i]);
    const R = ROW_PX;
    expect(heights).toEqual([R, R, DIVIDER_PX, R, R, R, R, EMPTY_LINE_PX, R, EMPTY_LINE_PX, R]);
  });

  it('has no divider without loose rows, and no empty line under a collection that holds only sub-collections', () => {
    const rows = sidebarRows([], tree, (id) => open.has(id)).rows;
    expect(rows[0]).toMatchObject({ kind: 'collection', group: 0 });
    expect(rows.filter((r) => r.kind === 'divider')).toEqual([]);
    expect(rows.filter((r) => r.kind === 'empty').map((r) => r.kind === 'empty' && r.tree.col.id)).toEqual(['S', 'B']);
  });
});

describe('drawnSegments', () => {
  it.each<[string, { first: number; end: number }, number, string[]]>([
    [
      'every row: the loose block, the divider and one group per collection, closed C with no empty line',
      { first: 0, end: 11 },
      -1,
      ['loose: L1 L2', 'divider', 'A#0: head A a1 a2', 'S#1: head S empty', 'B#2: head B empty', 'C#3: head C'],
    ],
    ['a window that starts inside a collection: its requests without the header', { first: 5, end: 7 }, -1, ['A#0: a2', 'S#1: head S']],
    ['an open empty collection whose line is out of view: no line, whose place is the spacer', { first: 6, end: 7 }, -1, ['S#1: head S']],
    [
      'a dragged loose row scrolled above: parked, in a block of its own',
      { first: 8, end: 11 },
      1,
      ['loose parked: [L2]', 'B#2: head B empty', 'C#3: head C'],
    ],
    ['a dragged request scrolled below: parked in its group', { first: 3, end: 5 }, 5, ['A#0: head A a1 [a2]']],
    ['a dragged header scrolled below, its group parked', { first: 0, end: 3 }, 10, ['loose: L1 L2', 'divider', 'C#3 parked: [head C]']],
    ['a dragged row in view: drawn as any other', { first: 3, end: 6 }, 4, ['A#0: head A a1 a2']],
  ])('%s', (_name, window, pinned, segments) => {
    expect(drawnSegments(list, window, pinned).map(described)).toEqual(segments);
  });

  it('shows the "No requests yet" line, hidden, under the drawn header of a closed empty collection', () => {
    const closed = sidebarRows([], [{ col: b, depth: 0 }], () => false);
    expect(closed.rows).toHaveLength(1);
    expect(drawnSegments(closed, { first: 0, end: 1 }).map(described)).toEqual(['B#0: head B empty']);
  });
});

describe('draggedRow', () => {
  it.each([
    ['nothing dragged', null, -1],
    ['a collection, by its tree row', { kind: 'collection', row: 3 } as const, 10],
    ['a request of a collection', { kind: 'request', request: req('a2', 'A'), collectionId: 'A' } as const, 5],
    ['a loose request', { kind: 'loose', request: req('L2') } as const, 1],
    ['a request no longer shown', { kind: 'request', request: req('c1', 'C'), collectionId: 'C' } as const, -1],
  ])('finds %s', (_name, dragged, row) => {
    expect(draggedRow(list, dragged)).toBe(row);
  });
});
