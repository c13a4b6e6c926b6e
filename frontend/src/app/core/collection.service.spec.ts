import { provideHttpClient, withInterceptors } from '@angular/common/http';
import { HttpTestingController, provideHttpClientTesting } from '@angular/common/http/testing';
import { TestBed } from '@angular/core/testing';
import { ApiError } from './api-error';
import { CollectionService } from './collection.service';
import { flattenTree } from './collection-tree';
import { httpErrorInterceptor } from './http-error.interceptor';
import { SavedRequest } from './models';
import { requestContext } from './request-context';
import { MemoryStorage } from './testing/fakes';
import { LOCAL_STORAGE } from './tokens';
import { CollectionDto, RequestDto } from './wire';

const COLLECTIONS = 'http://localhost:5555/api/collections';
const REQUESTS = 'http://localhost:5555/api/requests';

const requestDto = (id: string, collectionId: string | null = null): RequestDto => ({
  id,
  name: id,
  method: 'GET',
  url: `http://h/${id}`,
  headersJson: '[]',
  queryParamsJson: '[]',
  authJson: '{"type":"none"}',
  collectionId,
  skippedCollectionIdsJson: '[]',
});
const collectionDto = (id: string, parentId: string | null = null, requests: RequestDto[] = []): CollectionDto => ({
  id,
  name: id,
  parentId,
  requests,
  headersJson: '[]',
  queryParamsJson: '[]',
  authJson: '',
  variablesJson: '[]',
});

const ids = (list: { id: string }[]) => list.map((x) => x.id);

describe('CollectionService', () => {
  let service: CollectionService;
  let http: HttpTestingController;
  let storage: MemoryStorage;

  function setUp(stored: Record<string, string> = {}) {
    storage = new MemoryStorage(stored);
    TestBed.configureTestingModule({
      providers: [
        provideHttpClient(withInterceptors([httpErrorInterceptor])),
        provideHttpClientTesting(),
        { provide: LOCAL_STORAGE, useValue: storage },
      ],
    });
    service = TestBed.inject(CollectionService);
    http = TestBed.inject(HttpTestingController);
  }

  function load(collections: CollectionDto[], requests: RequestDto[]) {
    service.load().subscribe();
    http.expectOne(COLLECTIONS).flush(collections);
    http.expectOne(REQUESTS).flush(requests);
  }

  beforeEach(() => vi.spyOn(console, 'error').mockImplementation(() => undefined));
  afterEach(() => {
    http.verify();
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  describe('load', () => {
    beforeEach(() => vi.useFakeTimers());

    it('repeats both GETs every 1500 ms while the service is down, without limit', () => {
      setUp();
      service.load().subscribe();
      for (let attempt = 0; attempt < 4; attempt++) {
        http.expectOne(COLLECTIONS).error(new ProgressEvent('error'), { status: 0 });
        http.match(REQUESTS);
        vi.advanceTimersByTime(1499);
        http.expectNone(COLLECTIONS);
        expect(service.ready()).toBe(false);
        vi.advanceTimersByTime(1);
      }
      http.expectOne(COLLECTIONS).flush([collectionDto('a')]);
      http.expectOne(REQUESTS).flush([requestDto('r1')]);
      expect(service.ready()).toBe(true);
      expect(ids(service.collections())).toEqual(['a']);
      expect(ids(service.looseRequests())).toEqual(['r1']);
    });

    it('sets nothing when only the requests fail, and issues both again', () => {
      setUp();
      service.load().subscribe();
      http.expectOne(COLLECTIONS).flush([collectionDto('a')]);
      http.expectOne(REQUESTS).flush({ message: 'boom' }, { status: 500, statusText: 'Error' });
      expect(service.collections()).toEqual([]);
      expect(service.ready()).toBe(false);
      vi.advanceTimersByTime(1500);
      http.expectOne(COLLECTIONS).flush([collectionDto('a')]);
      http.expectOne(REQUESTS).flush([]);
      expect(ids(service.collections())).toEqual(['a']);
    });
  });

  it('builds the tree in the stored orders and keeps only loose requests from the request list', () => {
    setUp({
      'quillon:collection-order': '["b","a"]',
      'quillon:request-order': '{"a":["a2","a1"]}',
      'quillon:loose-order': '["l2","gone"]',
    });
    load(
      [collectionDto('a', null, [requestDto('a1', 'a'), requestDto('a2', 'a')]), collectionDto('sub', 'a'), collectionDto('b')],
      [requestDto('l1'), requestDto('a1', 'a'), requestDto('l2', ''), requestDto('l3')],
    );
    expect(ids(service.collections())).toEqual(['b', 'a']);
    expect(ids(service.collections()[1].requests)).toEqual(['a2', 'a1']);
    expect(ids(service.collections()[1].children)).toEqual(['sub']);
    expect(ids(service.looseRequests())).toEqual(['l2', 'l1', 'l3']);
    expect(ids(service.allCollectionsFlat())).toEqual(['b', 'a', 'sub']);
  });

  it('an answer that is no list reads as empty instead of failing the load', () => {
    setUp();
    let failed = false;
    service.load().subscribe({ error: () => (failed = true) });
    http.expectOne(COLLECTIONS).flush({ unexpected: true });
    http.expectOne(REQUESTS).flush(null);
    expect(failed).toBe(false);
    expect(service.ready()).toBe(true);
  });

  it('leaves out answer elements it cannot read instead of failing the load', () => {
    setUp();
    let failed = false;
    service.load().subscribe({ error: () => (failed = true) });
    http.expectOne(COLLECTIONS).flush([null, 5, collectionDto('a')]);
    http.expectOne(REQUESTS).flush([null, 'x', requestDto('l1')]);
    expect(failed).toBe(false);
    expect(service.ready()).toBe(true);
    expect(ids(service.collections())).toEqual(['a']);
    expect(ids(service.looseRequests())).toEqual(['l1']);
  });

  it('keeps the answer order of loose requests when the loose order does not parse', () => {
    setUp({ 'quillon:loose-order': '{"x":1' });
    load([], [requestDto('l1'), requestDto('l2')]);
    expect(ids(service.looseRequests())).toEqual(['l1', 'l2']);
  });

  describe('changes against the service', () => {
    beforeEach(() => {
      setUp();
      load([collectionDto('a', null, [requestDto('a1', 'a')]), collectionDto('sub', 'a'), collectionDto('b')], [requestDto('l1')]);
    });

    it('is deferred: nothing is sent before a subscriber comes', () => {
      service.create('x');
      service.delete('a');
      service.rename('a', 'n');
      http.expectNone(() => true);
    });

    it('create appends at the top or to a parent at any depth', () => {
      service.create('top').subscribe();
      const top = http.expectOne(COLLECTIONS);
      expect(top.request.body).toEqual({ name: 'top', parentId: null });
      top.flush(collectionDto('top'));
      service.create('deep', 'sub').subscribe();
      http.expectOne(COLLECTIONS).flush(collectionDto('deep', 'sub'));
      service.create('lost', 'nowhere').subscribe();
      http.expectOne(COLLECTIONS).flush(collectionDto('lost', 'nowhere'));
      expect(ids(service.allCollectionsFlat())).toEqual(['a', 'sub', 'deep', 'b', 'top']);
    });

    it("updateCollection sends the full write and keeps the node's children", () => {
      const a = service.collections()[0];
      service.updateCollection({ ...a, name: 'A2' }).subscribe();
      const req = http.expectOne(`${COLLECTIONS}/a`);
      expect(req.request.method).toBe('PATCH');
      expect(Object.keys(req.request.body)).toHaveLength(9);
      req.flush({ ...collectionDto('a'), name: 'A2' });
      expect(service.collections()[0]).toMatchObject({ name: 'A2' });
      expect(ids(service.collections()[0].children)).toEqual(['sub']);
    });

    it("rename sends the name alone and takes only the answer's name", () => {
      service.rename('sub', 'S').subscribe();
      const req = http.expectOne(`${COLLECTIONS}/sub`);
      expect(req.request.body).toEqual({ name: 'S' });
      req.flush({ ...collectionDto('sub', 'a'), name: 'S', headersJson: '[{"key":"x"}]' });
      const sub = service.collections()[0].children[0];
      expect(sub).toMatchObject({ name: 'S', headers: [] });
    });

    it('delete drops the subtree and leaves loose requests', () => {
      service.delete('a').subscribe();
      http.expectOne(`${COLLECTIONS}/a`).flush(null);
      expect(ids(service.allCollectionsFlat())).toEqual(['b']);
      expect(ids(service.looseRequests())).toEqual(['l1']);
    });

    it('a failure reaches the subscriber as an ApiError and changes nothing', () => {
      const before = service.collections();
      let error: unknown;
      service.delete('a').subscribe({ error: (e) => (error = e) });
      http.expectOne(`${COLLECTIONS}/a`).flush({ detail: 'locked' }, { status: 409, statusText: 'Conflict' });
      expect(error).toBeInstanceOf(ApiError);
      expect((error as ApiError).message).toBe('locked');
      expect(service.collections()).toBe(before);
    });

    it('addRequestToCollection sends the full form, so the flags survive, and keeps the order shown', () => {
      // The node shows s2 before s1 (a dragged order); the answer lists them in the service's order.
      service.addRequestToCollection('sub', { ...service.looseRequests()[0], inheritAuth: false }).subscribe();
      http.expectOne(`${COLLECTIONS}/sub/requests`).flush(collectionDto('sub', 'a', [requestDto('s2', 'sub'), requestDto('s1', 'sub')]));
      service.moveRequest('sub', 0, 1);
      expect(ids(service.collections()[0].children[0].requests)).toEqual(['s1', 's2']);

      service.addRequestToCollection('sub', { ...service.looseRequests()[0], inheritAuth: false }).subscribe();
      const req = http.expectOne(`${COLLECTIONS}/sub/requests`);
      expect(req.request.body).toMatchObject({
        collectionId: 'sub',
        inheritAuth: false,
        inheritHeaders: true,
        skippedCollectionIdsJson: '[]',
      });
      req.flush(collectionDto('sub', 'a', [requestDto('s2', 'sub'), requestDto('s1', 'sub'), requestDto('n', 'sub')]));
      expect(ids(service.collections()[0].children[0].requests)).toEqual(['s1', 's2', 'n']);
    });

    it("updateCollection keeps the request order shown, not the answer's", () => {
      service.moveRequest('a', 0, 0);
      const a = service.collections()[0];
      service.updateCollection({ ...a, requests: [] }).subscribe();
      http.expectOne(`${COLLECTIONS}/a`).flush(collectionDto('a', null, [requestDto('x', 'a'), requestDto('a1', 'a')]));
      expect(ids(service.collections()[0].requests)).toEqual(['a1', 'x']);
    });

    it('createRequestInCollection posts one request with the full form and appends the answer', () => {
      service.createRequestInCollection('sub', { ...service.looseRequests()[0], id: 'local', inheritHeaders: false }).subscribe();
      const req = http.expectOne(REQUESTS);
      expect(req.request.method).toBe('POST');
      expect(req.request.body).toMatchObject({ collectionId: 'sub', inheritHeaders: false });
      req.flush(requestDto('new', 'sub'));
      expect(ids(service.collections()[0].children[0].requests)).toEqual(['new']);
    });

    it('answers of a run of creates reach the tree together, each once and in order', () => {
      vi.useFakeTimers();
      try {
        const trees = new Set<unknown>();
        const sent: string[] = [];
        for (let i = 0; i < 40; i++) {
          service.createRequestInCollection('sub', { ...service.looseRequests()[0], id: 'local' }).subscribe();
          http.expectOne(REQUESTS).flush(requestDto(`n${i}`, 'sub'));
          sent.push(`n${i}`);
          trees.add(service.collections());
          if (i === 20) vi.advanceTimersByTime(1000);
        }
        // The first answer at once, then one change per interval: not one per answer.
        expect(trees.size).toBeLessThanOrEqual(3);
        vi.advanceTimersByTime(1000);
        expect(ids(service.collections()[0].children[0].requests)).toEqual(sent);
      } finally {
        vi.useRealTimers();
      }
    });

    it('addLooseRequest appends to the loose list', () => {
      service.addLooseRequest({ ...service.looseRequests()[0], id: 'l2' });
      expect(ids(service.looseRequests())).toEqual(['l1', 'l2']);
    });

    it('renames send the name alone, so an older copy in the tree is not written back', () => {
      const inA = service.collections()[0].requests[0];
      service.renameRequest({ ...inA, url: 'http://stale' }, 'Renamed').subscribe();
      const req = http.expectOne(`${REQUESTS}/a1`);
      expect(req.request.body).toEqual({ name: 'Renamed' });
      req.flush({ ...requestDto('a1', 'a'), name: 'Renamed' });
      expect(service.collections()[0].requests[0].name).toBe('Renamed');

      service.renameLooseRequest(service.looseRequests()[0], 'L').subscribe();
      const loose = http.expectOne(`${REQUESTS}/l1`);
      expect(loose.request.body).toEqual({ name: 'L' });
      loose.flush({ ...requestDto('l1'), name: 'L' });
      expect(service.looseRequests()[0].name).toBe('L');
    });

    it('deletes requests from a collection and from the loose list', () => {
      service.deleteRequest('a', 'a1').subscribe();
      http.expectOne(`${REQUESTS}/a1`).flush(null);
      service.deleteLooseRequest('l1').subscribe();
      http.expectOne(`${REQUESTS}/l1`).flush(null);
      expect(service.collections()[0].requests).toEqual([]);
      expect(service.looseRequests()).toEqual([]);
    });

    it.each<[string, () => SavedRequest, string | null, string[], string[], string[]]>([
      ['loose to a sub-collection', () => service.looseRequests()[0], 'sub', [], ['l1'], ['a1']],
      ['from a collection to loose', () => service.collections()[0].requests[0], null, ['l1', 'a1'], [], []],
    ])('moveRequestToCollection: %s', (_, pick, target, loose, subRequests, aRequests) => {
      const request = pick();
      service.moveRequestToCollection(request, target).subscribe();
      const req = http.expectOne(`${REQUESTS}/${request.id}`);
      expect(req.request.method).toBe('PUT');
      expect(req.request.body).toEqual({ collectionId: target });
      req.flush(requestDto(request.id, target));
      const flat = flattenTree(service.collections());
      expect(ids(service.looseRequests())).toEqual(loose);
      expect(ids(flat.find((c) => c.id === 'sub')!.requests)).toEqual(subRequests);
      expect(ids(flat.find((c) => c.id === 'a')!.requests)).toEqual(aRequests);
      expect(storage.writes).toEqual([]);
    });
  });

  describe('local reordering', () => {
    beforeEach(() => {
      setUp({ 'quillon:request-order': '{"other":["o1"]}' });
      load(
        [collectionDto('A'), collectionDto('B'), collectionDto('C', null, [requestDto('c1', 'C'), requestDto('c2', 'C')])],
        [requestDto('l1'), requestDto('l2')],
      );
    });

    it('moveCollection from 0 to 2 gives B, C, A and stores those ids', () => {
      service.moveCollection(0, 2);
      expect(ids(service.collections())).toEqual(['B', 'C', 'A']);
      expect(JSON.parse(storage.getItem('quillon:collection-order')!)).toEqual(['B', 'C', 'A']);
    });

    it("moveRequest stores the collection's order and keeps the other entries", () => {
      service.moveRequest('C', 1, 0);
      expect(ids(service.collections()[2].requests)).toEqual(['c2', 'c1']);
      expect(JSON.parse(storage.getItem('quillon:request-order')!)).toEqual({ other: ['o1'], C: ['c2', 'c1'] });
    });

    it('moveRequest over an unreadable stored order still stores the new one', () => {
      storage.setItem('quillon:request-order', '{"other":');
      service.moveRequest('C', 1, 0);
      expect(JSON.parse(storage.getItem('quillon:request-order')!)).toEqual({ C: ['c2', 'c1'] });
    });

    it('moveLooseRequest stores the loose order; a failed write still reorders', () => {
      storage.failWrites = true;
      service.moveLooseRequest(0, 1);
      expect(ids(service.looseRequests())).toEqual(['l2', 'l1']);
      expect(storage.getItem('quillon:loose-order')).toBeNull();
    });

    it('the next load orders a request by the stored order of its new collection', () => {
      service.moveRequest('C', 1, 0);
      load([collectionDto('C', null, [requestDto('c1', 'C'), requestDto('c3', 'C'), requestDto('c2', 'C')])], []);
      expect(ids(service.collections()[0].requests)).toEqual(['c2', 'c1', 'c3']);
    });
  });

  it('the loaded tree is what the request context inherits from', () => {
    setUp();
    load(
      [
        { ...collectionDto('a'), headersJson: '[{"key":"X-A","value":"1","enabled":true}]' },
        { ...collectionDto('b', 'a'), authJson: '{"type":"bearer","token":"t"}' },
      ],
      [],
    );
    const effective = (skippedCollectionIds?: string[]) =>
      requestContext({
        collections: service.allCollectionsFlat(),
        collectionId: 'b',
        skippedCollectionIds,
        environmentVariables: [],
        globals: [],
      }).effective!;
    expect(effective().headers.map((h) => h.key)).toEqual(['X-A']);
    expect(effective().auth).toEqual({ type: 'bearer', token: 't' });
    expect(effective(['a']).headers).toEqual([]);
  });
});
