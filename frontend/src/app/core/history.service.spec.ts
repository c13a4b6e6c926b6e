import { provideHttpClient, withInterceptors } from '@angular/common/http';
import { HttpTestingController, provideHttpClientTesting } from '@angular/common/http/testing';
import { TestBed } from '@angular/core/testing';
import { HistoryService, pickField, toHistoryEntry } from './history.service';
import { httpErrorInterceptor } from './http-error.interceptor';

const BASE = 'http://localhost:5555/api/history';

describe('history records', () => {
  const lower = {
    id: 'h1',
    timestamp: '2024-05-01T10:00:00Z',
    request: { url: 'http://x', method: 'POST', headers: { A: '1', B: 2 }, auth: { type: 'bearer' }, body: 'b', bodyType: 'json' },
    response: { statusCode: 201, statusText: 'Created', headers: { C: '3' }, body: 'r', durationMs: 12, sizeBytes: 1, timestamp: 't' },
  };
  const upper = {
    Id: 'h1',
    Timestamp: '2024-05-01T10:00:00Z',
    Request: { Url: 'http://x', Method: 'POST', Headers: { A: '1', B: 2 }, Auth: { type: 'bearer' }, Body: 'b', BodyType: 'json' },
    Response: { StatusCode: 201, StatusText: 'Created', Headers: { C: '3' }, Body: 'r', DurationMs: 12, SizeBytes: 1, Timestamp: 't' },
  };

  it.each([
    ['lower camel case', lower],
    ['upper camel case', upper],
  ])('reads a record in %s', (_, record) => {
    const entry = toHistoryEntry(record);
    expect(entry).toMatchObject({
      id: 'h1',
      timestamp: '2024-05-01T10:00:00Z',
      request: {
        id: '',
        name: 'http://x',
        url: 'http://x',
        method: 'POST',
        body: 'b',
        bodyType: 'raw-json',
        auth: { type: 'bearer' },
        queryParams: [],
        inheritHeaders: false,
        inheritQueryParams: false,
        inheritAuth: false,
      },
      response: { statusCode: 201, statusText: 'Created', headers: { C: '3' }, body: 'r', durationMs: 12, sizeBytes: 1, timestamp: 't' },
    });
    expect(entry.request.headers.map((h) => [h.key, h.value, h.enabled])).toEqual([
      ['A', '1', true],
      ['B', '2', true],
    ]);
    expect(entry.request.collectionId).toBeUndefined();
  });

  it.each([
    [{ statusCode: null, StatusCode: 404 }, 404],
    [{ statusCode: 200, StatusCode: 404 }, 200],
    [{}, 0],
  ])('pickField prefers the first non-null spelling: %j', (record, expected) => {
    expect(pickField(record, ['statusCode', 'StatusCode']) ?? 0).toBe(expected);
  });

  it('fills what an empty record lacks', () => {
    const before = Date.now();
    const entry = toHistoryEntry({});
    expect(typeof entry.timestamp).toBe('number');
    expect(entry.timestamp as number).toBeGreaterThanOrEqual(before);
    expect(entry.id).toBe('');
    expect(entry.request).toMatchObject({ method: 'GET', url: '', body: '', bodyType: 'none', auth: { type: 'none' }, headers: [] });
    expect(entry.response).toMatchObject({ statusCode: 0, statusText: '', headers: {}, body: '', durationMs: 0, sizeBytes: 0 });
    expect(entry.response.timestamp).toMatch(/^\d{4}-\d\d-\d\dT/);
    expect(Object.keys(entry.response)).toHaveLength(7);
  });

  it.each([
    ['cut', { bodyTruncated: true }, true],
    ['cut, in upper camel case', { BodyTruncated: true }, true],
    ['whole', { bodyTruncated: false }, undefined],
    ['filed before the mark existed', {}, undefined],
  ])('a response body %s keeps its truncated mark through history', (_, response, mark) => {
    expect(toHistoryEntry({ response: { body: 'cut', ...response } }).response.bodyTruncated).toBe(mark);
  });

  it.each([
    ['not text', { bodyBase64: 'AP8=' }, 'AP8=', undefined],
    ['not text, in upper camel case', { BodyBase64: 'AP8=' }, 'AP8=', undefined],
    ['not text, its bytes lost', { bytesNotKept: true }, undefined, true],
    ['text', {}, undefined, undefined],
  ])('a response body that is %s keeps its exact bytes, or the word they are lost, through history', (_, response, bytes, lost) => {
    const read = toHistoryEntry({ response: { body: '\ufffd', ...response } }).response;
    expect(read.bodyBase64).toBe(bytes);
    expect(read.bytesNotKept).toBe(lost);
  });

  it('reads a binary body with its file name, and one filed without it with none', () => {
    const body = 'data:image/png;base64,iVBORw==';
    expect(toHistoryEntry({ request: { bodyType: 'binary', body, fileName: 'dot.png' } }).request).toMatchObject({
      body,
      fileName: 'dot.png',
    });
    expect(toHistoryEntry({ request: { bodyType: 'binary', body } }).request.fileName).toBeUndefined();
  });

  it.each([
    ['json', 'raw-json'],
    ['form', 'urlencoded'],
    ['xml', 'none'],
  ])('a request body type %s reads as %s', (stored, read) => {
    expect(toHistoryEntry({ request: { bodyType: stored } }).request.bodyType).toBe(read);
  });
});

describe('HistoryService', () => {
  let service: HistoryService;
  let http: HttpTestingController;

  beforeEach(() => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    TestBed.configureTestingModule({
      providers: [provideHttpClient(withInterceptors([httpErrorInterceptor])), provideHttpClientTesting()],
    });
    service = TestBed.inject(HistoryService);
    http = TestBed.inject(HttpTestingController);
  });

  afterEach(() => {
    http.verify();
    vi.restoreAllMocks();
  });

  it('sets loading at once, encodes the request id, and reads the answer', () => {
    const call = service.load(50, 'a b');
    expect(service.loading()).toBe(true);
    call.subscribe();
    http.expectOne(`${BASE}?limit=50&bodyless=true&requestId=a%20b`).flush([{ id: 'h1' }, { Id: 'h2' }]);
    expect(service.entries().map((e) => e.id)).toEqual(['h1', 'h2']);
    expect(service.loading()).toBe(false);
  });

  it('sends no request id without one, and keeps the entries when a load fails', () => {
    service.load(50, 'x').subscribe();
    http.expectOne(`${BASE}?limit=50&bodyless=true&requestId=x`).flush([{ id: 'h1' }]);
    service.load().subscribe({ error: () => undefined });
    http.expectOne(`${BASE}?limit=50&bodyless=true`).flush({ message: 'down' }, { status: 500, statusText: 'Error' });
    expect(service.entries().map((e) => e.id)).toEqual(['h1']);
    expect(service.loading()).toBe(false);
  });

  it('ends loading when the caller gives up', () => {
    const sub = service.load().subscribe();
    sub.unsubscribe();
    http.expectOne(`${BASE}?limit=50&bodyless=true`);
    expect(service.loading()).toBe(false);
  });

  it('lets the last asked load win when answers arrive out of order', () => {
    service.load(50, 'a').subscribe();
    service.load(50, 'b').subscribe();
    const [a, b] = [
      http.expectOne(`${BASE}?limit=50&bodyless=true&requestId=a`),
      http.expectOne(`${BASE}?limit=50&bodyless=true&requestId=b`),
    ];
    b.flush([{ id: 'from-b' }]);
    expect(service.loading()).toBe(false);
    a.flush([{ id: 'from-a' }]);
    expect(service.entries().map((e) => e.id)).toEqual(['from-b']);
    expect(service.loading()).toBe(false);
  });

  it('loads one entry by its id without changing the list, and clears every entry', () => {
    let read = '';
    service.loadById('h/1').subscribe((e) => (read = e.response.body));
    http.expectOne(`${BASE}/h/1`).flush({ id: 'h/1', response: { body: 'full' } });
    expect(read).toBe('full');
    expect(service.entries()).toEqual([]);

    service.load().subscribe();
    http.expectOne(`${BASE}?limit=50&bodyless=true`).flush([{ id: 'h1' }]);
    service.clear().subscribe();
    const clear = http.expectOne(BASE);
    expect(clear.request.method).toBe('DELETE');
    clear.flush(null);
    expect(service.entries()).toEqual([]);
  });
});
