import { TestBed } from '@angular/core/testing';
import { signal } from '@angular/core';
import { Observable, of, throwError } from 'rxjs';
import { ApiError } from '../../core/api-error';
import { CollectionService } from '../../core/collection.service';
import { Collection, SavedRequest, TabState } from '../../core/models';
import { TabsService } from '../../core/tabs.service';
import { CollectionDrag } from './collection-drag';
import { TreeRow } from './collection-filter';

const req = (id: string, collectionId?: string): SavedRequest => ({ id, name: id, url: '', collectionId }) as SavedRequest;
const col = (id: string, fields: Partial<Collection> = {}): Collection =>
  ({ id, name: id, parentId: null, children: [], requests: [], ...fields }) as Collection;

function dragEvent(): DragEvent & { preventDefault: ReturnType<typeof vi.fn>; stopPropagation: ReturnType<typeof vi.fn> } {
  return {
    preventDefault: vi.fn(),
    stopPropagation: vi.fn(),
    dataTransfer: { effectAllowed: '', dropEffect: '', setData: vi.fn() },
    currentTarget: null,
    relatedTarget: null,
  } as never;
}

function setup(move: () => Observable<SavedRequest>) {
  const one = req('one', 'A');
  const a = col('A', { requests: [one] });
  const sub = col('S', { parentId: 'A' });
  const b = col('B');
  const tabs = signal<TabState[]>([{ id: 't1', requestId: 'one', collectionId: 'A' } as TabState]);
  const collections = {
    collections: signal([a, b]),
    allCollectionsFlat: signal([a, sub, b]),
    looseRequests: signal<SavedRequest[]>([]),
    moveRequestToCollection: vi.fn(move),
    moveCollection: vi.fn(),
    moveRequest: vi.fn(),
    moveLooseRequest: vi.fn(),
  };
  const tabsService = {
    tabs,
    saveState: vi.fn((id: string, fields: Partial<TabState>) =>
      tabs.update((ts) => ts.map((t) => (t.id === id ? { ...t, ...fields } : t))),
    ),
  };
  TestBed.configureTestingModule({
    providers: [CollectionDrag, { provide: CollectionService, useValue: collections }, { provide: TabsService, useValue: tabsService }],
  });
  const drag = TestBed.inject(CollectionDrag);
  const rows: TreeRow[] = [
    { col: a, depth: 0 },
    { col: sub, depth: 1 },
    { col: b, depth: 0 },
  ];
  drag.init(() => rows);
  return { drag, one, collections, tabs };
}

describe('CollectionDrag', () => {
  it.each<[string, () => Observable<SavedRequest>, string]>([
    ['an answered move takes the tab along', () => of(req('one', 'B')), 'B'],
    ['a failed move leaves the tab where it was', () => throwError(() => new ApiError('Request not found', 404, null)), 'A'],
  ])('%s', (_, move, tabCollection) => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { drag, one, collections, tabs } = setup(move);
    drag.onReqDragStart(dragEvent(), one, 'A', 0);
    expect(drag.isDraggingRequest()).toBe(true);
    drag.onColDragOver(dragEvent(), 2);
    expect(drag.dropColIdx()).toBe(2);
    drag.onColDrop(dragEvent(), 2);
    expect(collections.moveRequestToCollection).toHaveBeenCalledWith(one, 'B');
    expect(tabs()[0].collectionId).toBe(tabCollection);
    expect(logged).toHaveBeenCalledTimes(tabCollection === 'A' ? 1 : 0);
    expect([drag.isDraggingRequest(), drag.dropColIdx()]).toEqual([false, -1]);
    logged.mockRestore();
  });

  it('lets a collection drag pass request rows to the group, and refuses one that involves a sub-collection', () => {
    const { drag, one, collections } = setup(() => of(req('x')));
    drag.onColDragStart(dragEvent(), 2);
    const overRow = dragEvent();
    drag.onReqDragOver(overRow, 'A', 0);
    expect([overRow.preventDefault.mock.calls.length, overRow.stopPropagation.mock.calls.length]).toEqual([0, 0]);
    const overSub = dragEvent();
    drag.onColDragOver(overSub, 1);
    expect(overSub.preventDefault).not.toHaveBeenCalled();
    drag.onReqDrop(dragEvent(), 'A', one);
    drag.onColDrop(dragEvent(), 0);
    expect(collections.moveCollection).toHaveBeenCalledWith(1, 0);
  });

  it('ends at dragend: every highlight cleared, and a later drop does nothing', () => {
    const { drag, one, collections } = setup(() => of(req('x')));
    drag.onReqDragStart(dragEvent(), one, 'A', 0);
    drag.onLooseAreaDragOver(dragEvent());
    drag.onReqDragOver(dragEvent(), 'A', 0);
    drag.onLooseReqDragOver(dragEvent(), 0);
    drag.onDragEnd();
    expect([drag.isDraggingRequest(), drag.dropReqColId(), drag.dropReqIdx(), drag.dropLooseIdx(), drag.dropLooseArea()]).toEqual([
      false,
      '',
      -1,
      -1,
      false,
    ]);
    drag.onLooseAreaDrop(dragEvent());
    drag.onColDrop(dragEvent(), 2);
    expect(collections.moveRequestToCollection).not.toHaveBeenCalled();
  });
});
