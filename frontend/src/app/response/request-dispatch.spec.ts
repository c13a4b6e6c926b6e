import { provideHttpClient, withInterceptors } from '@angular/common/http';
import { HttpTestingController, TestRequest, provideHttpClientTesting } from '@angular/common/http/testing';
import { EnvironmentInjector, createEnvironmentInjector } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { CollectionService } from '../core/collection.service';
import { ConsoleService } from '../core/console.service';
import { TabsService } from '../core/tabs.service';
import { EnvironmentService } from '../core/environment.service';
import { GlobalVariablesService } from '../core/global-variables.service';
import { httpErrorInterceptor } from '../core/http-error.interceptor';
import { DispatchRequest, KeyValuePair, ProxyResponse } from '../core/models';
import { FileSaveService } from '../core/file-save.service';
import { RequestService } from '../core/request.service';
import { LOCAL_STORAGE } from '../core/tokens';
import { MemoryStorage, answeredAsBytes } from '../core/testing/fakes';
import { INLINE_FORMAT_LIMIT } from './body-format';
import { BodyFormatter } from './body-formatter';
import { CREDENTIAL_MASK } from './console-format';
import { BODY_NOT_KEPT_NOTICE, BYTES_NOT_KEPT_NOTICE, RequestDispatch } from './request-dispatch';

const API = 'http://localhost:5555/api';
const row = (key: string, value: string, enabled = true): KeyValuePair => ({ key, value, enabled });

type Source = { -readonly [K in keyof DispatchRequest]: DispatchRequest[K] };

/** The plain record the editor hands over, with every field at the editor's start value. */
function source(overrides: Partial<Source> = {}): Source {
  return {
    method: 'GET',
    url: '',
    headers: [],
    queryParams: [],
    auth: { type: 'none' },
    inheritHeaders: true,
    inheritQueryParams: true,
    inheritAuth: true,
    skippedCollectionIds: [],
    requestId: '',
    collectionId: undefined,
    body: { bodyType: 'none', body: '', formDataEntries: [], urlencodedPairs: [], binaryFile: null, binaryFileName: '' },
    ...overrides,
  };
}

function answer(overrides: Partial<ProxyResponse> = {}): ProxyResponse {
  return {
    statusCode: 200,
    statusText: 'OK',
    headers: { 'Content-Type': 'application/json' },
    body: '{"ok":true}',
    durationMs: 12,
    sizeBytes: 11,
    timestamp: '2024-01-01T00:00:00.000Z',
    ...overrides,
  };
}

function readText(blob: Blob): Promise<string> {
  return new Promise((resolve) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result as string);
    reader.readAsText(blob);
  });
}

function readBytes(blob: Blob): Promise<Uint8Array> {
  return new Promise((resolve) => {
    const reader = new FileReader();
    reader.onload = () => resolve(new Uint8Array(reader.result as ArrayBuffer));
    reader.readAsArrayBuffer(blob);
  });
}

/** The body is read asynchronously before the post. */
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('RequestDispatch', () => {
  let http: HttpTestingController;
  let dispatch: RequestDispatch;
  let consoleService: ConsoleService;
  let injector: EnvironmentInjector;

  beforeEach(() => {
    TestBed.configureTestingModule({
      providers: [
        provideHttpClient(withInterceptors([httpErrorInterceptor])),
        provideHttpClientTesting(),
        { provide: LOCAL_STORAGE, useValue: new MemoryStorage() },
      ],
    });
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    http = TestBed.inject(HttpTestingController);
    consoleService = TestBed.inject(ConsoleService);
    injector = createEnvironmentInjector([RequestDispatch], TestBed.inject(EnvironmentInjector));
    dispatch = injector.get(RequestDispatch);
  });

  afterEach(() => {
    http.verify();
    vi.restoreAllMocks();
  });

  /** Environment, a chain Root > Child with the request in Child, and globals, all defining `v`. */
  function seedWorkspace(): void {
    TestBed.inject(EnvironmentService).load().subscribe();
    http.expectOne(`${API}/environments`).flush([
      {
        id: 'e1',
        name: 'dev',
        isActive: true,
        variablesJson: JSON.stringify([row('envOnly', 'E'), row('v', 'from-env'), row('off', 'E', false)]),
      },
    ]);
    TestBed.inject(GlobalVariablesService).load().subscribe();
    http
      .expectOne(`${API}/settings/global-variables`)
      .flush(JSON.stringify([row('v', 'from-globals'), row('chainAndGlobal', 'G'), row('off', 'G'), row('host', 'api.test')]));
    TestBed.inject(CollectionService).load().subscribe();
    http.expectOne(`${API}/collections`).flush([
      {
        id: 'root',
        name: 'Root',
        parentId: null,
        headersJson: JSON.stringify([row('X-Shared', 'root'), row('X-Root', '1')]),
        queryParamsJson: JSON.stringify([row('inherited', '{{chainAndGlobal}}')]),
        authJson: JSON.stringify({ type: 'bearer', token: '{{secret}}' }),
        variablesJson: JSON.stringify([row('chainAndGlobal', 'C'), row('v', 'from-chain'), row('secret', 'tok-1')]),
      },
      {
        id: 'child',
        name: 'Child',
        parentId: 'root',
        headersJson: JSON.stringify([row('X-Shared', 'child')]),
        variablesJson: JSON.stringify([row('skippedOnly', 'S')]),
      },
    ]);
    http.expectOne(`${API}/requests`).flush([]);
  }

  async function sendAndExpect(editor: Source): Promise<TestRequest> {
    dispatch.send(editor);
    await settle();
    return answeredAsBytes(http.expectOne(`${API}/proxy/send`));
  }

  it('does nothing for a URL of blanks', async () => {
    dispatch.send(source({ url: '   ' }));
    await settle();
    expect(dispatch.sending()).toBe(false);
    expect(consoleService.entries()).toEqual([]);
  });

  it('posts the exact ProxySendRequest with variables, inheritance and settings', async () => {
    seedWorkspace();
    const editor = source({
      method: 'POST',
      url: '{{host}}/items?typed=1',
      headers: [row('X-Shared', 'own {{v}}'), row('Authorization', 'Basic {{envOnly}}'), row('Accept', 'a'), row('accept', 'b')],
      queryParams: [row('q', '{{chainAndGlobal}}'), row('skip', '{{skippedOnly}}'), row('gone', 'x', false)],
      auth: { type: 'basic', username: 'u', password: 'p' },
      requestId: 'req 1',
      collectionId: 'child',
      skippedCollectionIds: ['child'],
      body: {
        bodyType: 'raw-json',
        body: '{"v":"{{v}}","off":"{{off}}"}',
        formDataEntries: [],
        urlencodedPairs: [],
        binaryFile: null,
        binaryFileName: '',
      },
    });
    const req = await sendAndExpect(editor);

    expect(dispatch.sending()).toBe(true);
    expect(dispatch.loading()).toBe(true);
    expect(req.request.method).toBe('POST');
    // a URL beginning with a placeholder gets no scheme
    expect(editor.url).toBe('{{host}}/items?typed=1');
    expect(Object.keys(req.request.body)).toEqual([
      'method',
      'url',
      'headers',
      'body',
      'bodyType',
      'auth',
      'requestId',
      'httpVersion',
      'timeoutMs',
      'maxResponseSizeMb',
      'maxDisplaySizeMb',
      'sslVerification',
      'sendNoCacheHeader',
    ]);
    expect(req.request.body).toEqual({
      method: 'POST',
      url: 'api.test/items?inherited=C&q=C&skip=%7B%7BskippedOnly%7D%7D',
      headers: { 'X-Shared': 'own from-env', 'X-Root': '1', Authorization: 'Basic E', Accept: 'a', accept: 'b' },
      body: '{"v":"from-env","off":"G"}',
      bodyType: 'raw-json',
      auth: { type: 'bearer', token: 'tok-1' },
      requestId: 'req 1',
      httpVersion: 'HTTP/1.1',
      timeoutMs: 0,
      maxResponseSizeMb: 50,
      maxDisplaySizeMb: 30,
      sslVerification: true,
      sendNoCacheHeader: true,
    });

    req.flush(
      answer({
        allRequestHeaders: { authorization: 'Bearer tok-1', 'X-Root': '1' },
        actualHttpVersion: '2',
        addresses: {
          local: { address: '127.0.0.1', family: 'IPv4', port: 50000 },
          remote: { address: '127.0.0.1', family: 'IPv4', port: 8080 },
        },
      }),
    );
    expect(dispatch.sending()).toBe(false);
    expect(dispatch.response()?.statusCode).toBe(200);
    const [entry] = consoleService.entries();
    expect(entry).toMatchObject({
      timestamp: '2024-01-01T00:00:00.000Z',
      method: 'POST',
      url: 'api.test/items?inherited=C&q=C&skip=%7B%7BskippedOnly%7D%7D',
      requestHeaders: { 'X-Shared': 'own from-env', Authorization: CREDENTIAL_MASK, Accept: 'a' },
      allRequestHeaders: { authorization: CREDENTIAL_MASK, 'X-Root': '1' },
      httpVersion: '2',
      addresses: { remote: { port: 8080 } },
      statusCode: 200,
      statusText: 'OK',
      responseHeaders: { 'Content-Type': 'application/json' },
      durationMs: 12,
      sizeBytes: 11,
    });
    expect(entry.error).toBeUndefined();
    expect(entry.cancelled).toBeUndefined();

    // a saved request reloads its history
    http.expectOne(`${API}/history?limit=50&bodyless=true&requestId=req%201`).flush([]);
  });

  it('leaves out a skipped collection only, keeping the chain above it', async () => {
    seedWorkspace();
    const editor = source({
      url: 'http://h/{{skippedOnly}}/{{v}}',
      collectionId: 'child',
      skippedCollectionIds: ['child'],
      headers: [],
    });
    const req = await sendAndExpect(editor);
    expect(req.request.body.url).toBe('http://h/{{skippedOnly}}/from-env?inherited=C');
    // Root's own row is sent, Child's is not
    expect(req.request.body.headers).toEqual({ 'X-Shared': 'root', 'X-Root': '1' });
    req.flush(answer());
  });

  it.each([
    ['a small answer at once', '{"ok":true}', false],
    ['a large answer on the formatting worker', JSON.stringify('x'.repeat(INLINE_FORMAT_LIMIT)), true],
  ])('reads %s', async (_name, body, onWorker) => {
    const readAnswer = vi.spyOn(TestBed.inject(BodyFormatter), 'readAnswer').mockImplementation(async (bytes) => ({
      ...(JSON.parse(new TextDecoder().decode(bytes)) as ProxyResponse),
      statusText: 'read by the worker',
    }));
    const prepare = vi.spyOn(TestBed.inject(BodyFormatter), 'prepare');
    const req = await sendAndExpect(source({ url: 'http://h/x' }));
    // the worker starts while the request is on its way
    expect(prepare).toHaveBeenCalledTimes(1);
    req.flush(answer({ body }));
    await settle();
    expect(readAnswer).toHaveBeenCalledTimes(onWorker ? 1 : 0);
    expect(dispatch.response()).toMatchObject({ body, statusText: onWorker ? 'read by the worker' : 'OK' });
    expect(consoleService.entries()).toHaveLength(1);
  });

  it('sends an unsaved request with its own settings only, without requestId or history reload', async () => {
    seedWorkspace();
    const req = await sendAndExpect(source({ url: 'https://example.com/x', headers: [row('A', '{{chainAndGlobal}}')] }));
    expect(req.request.body.url).toBe('https://example.com/x');
    expect(req.request.body.headers).toEqual({ A: 'G' });
    expect(req.request.body.auth).toEqual({ type: 'none' });
    expect('requestId' in req.request.body).toBe(false);
    expect('body' in req.request.body).toBe(false);
    req.flush(answer({ statusText: '' }));
    // the status table serves only failures
    expect(dispatch.response()?.statusText).toBe('');
  });

  it.each([
    ['an error body with detail and title', 502, { title: 'T', detail: 'Upstream refused' }, 502, 'Bad Gateway', 'Upstream refused'],
    ['an error body with only message', 504, { message: 'Timed out after 100 ms' }, 504, 'Gateway Timeout', 'Timed out after 100 ms'],
    ['a status missing from the table', 599, { title: 'odd' }, 599, 'HTTP 599', 'odd'],
  ])('turns %s into a shown response and a console entry', async (_n, status, errorBody, code, text, body) => {
    const req = await sendAndExpect(source({ url: 'http://h/x', headers: [row('Authorization', 'secret')] }));
    req.flush(errorBody, { status, statusText: 'x' });
    expect(dispatch.response()).toMatchObject({ statusCode: code, statusText: text, body, headers: {}, durationMs: 0, sizeBytes: 0 });
    expect(consoleService.entries()).toHaveLength(1);
    expect(consoleService.entries()[0]).toMatchObject({
      statusCode: code,
      statusText: text,
      error: body,
      requestHeaders: { Authorization: CREDENTIAL_MASK },
      responseHeaders: {},
    });
    expect(consoleService.entries()[0].allRequestHeaders).toBeUndefined();
    expect(dispatch.sending()).toBe(false);
  });

  it.each([
    ['an answer', (req: TestRequest) => req.flush(answer({ body: 'fresh' })), 'fresh'],
    ['a failure', (req: TestRequest) => req.error(new ProgressEvent('error')), undefined],
  ])('keeps %s in the sending tab at once, so a reload shows it', async (_name, settleWith, body) => {
    const tabs = TestBed.inject(TabsService);
    const tabId = tabs.activeId();
    dispatch.showTab(tabId, null);
    const req = await sendAndExpect(source({ url: 'http://h/x', tabId }));
    settleWith(req);
    const stored = tabs.tabs().find((t) => t.id === tabId)!.response;
    expect(stored).toBe(dispatch.response());
    if (body !== undefined) expect(stored?.body).toBe(body);
  });

  it('shows an unreachable service as status 0 with the text Error', async () => {
    const req = await sendAndExpect(source({ url: 'http://h/x' }));
    req.error(new ProgressEvent('error'));
    expect(dispatch.response()).toMatchObject({ statusCode: 0, statusText: 'Error' });
    expect(consoleService.entries()[0]).toMatchObject({ statusCode: 0, statusText: 'Error' });
    expect(consoleService.entries()[0].error).toBeTruthy();
  });

  it('fails a send whose body file cannot be read with status 0, and posts nothing', async () => {
    const editor = source({ url: 'http://h/x' });
    editor.body = { ...editor.body, bodyType: 'binary', binaryFile: { not: 'a blob' } as unknown as File, binaryFileName: 'x.bin' };
    dispatch.send(editor);
    await settle();
    http.expectNone(`${API}/proxy/send`);
    expect(dispatch.response()).toMatchObject({ statusCode: 0, statusText: 'Error' });
    expect(consoleService.entries()[0].statusCode).toBe(0);
    expect(dispatch.sending()).toBe(false);
  });

  it('ends a send that fails while it is prepared as a failed send with its text, posting nothing', async () => {
    // An imported bearer token that is a 5,000-deep array: reading it as text overflows the stack.
    let token: unknown = [];
    for (let i = 0; i < 5000; i++) token = [token];
    const editor = source({ url: 'http://h/x', auth: { type: 'bearer', token: token as string } });
    dispatch.send({ ...editor, tabId: '' });
    await settle();
    http.expectNone(`${API}/proxy/send`);
    expect(dispatch.sending()).toBe(false);
    expect(dispatch.response()).toMatchObject({ statusCode: 0, statusText: 'Error', body: 'Maximum call stack size exceeded' });
    expect(consoleService.entries()[0]).toMatchObject({
      method: 'GET',
      url: 'http://h/x',
      statusCode: 0,
      error: 'Maximum call stack size exceeded',
    });
  });

  it('drops a running send for a newer one without a console entry', async () => {
    const editor = source({ url: 'http://h/first' });
    const first = await sendAndExpect(editor);
    editor.url = 'http://h/second';
    const second = await sendAndExpect(editor);
    expect(first.cancelled).toBe(true);
    expect(dispatch.sending()).toBe(true);
    second.flush(answer({ body: 'second' }));
    expect(consoleService.entries().map((e) => e.url)).toEqual(['http://h/second']);
    expect(dispatch.response()?.body).toBe('second');
  });

  it('sends a binary body with its file name, which the history keeps beside the data URL', async () => {
    const editor = source({ method: 'POST', url: 'http://h/up' });
    editor.body = {
      ...editor.body,
      bodyType: 'binary',
      binaryFile: new File(['abc'], 'a.bin', { type: 'image/png' }),
      binaryFileName: 'a.bin',
    };
    dispatch.send(editor);
    // the file is read before the post
    const req = answeredAsBytes(await vi.waitFor(() => http.expectOne(`${API}/proxy/send`)));
    expect(req.request.body).toMatchObject({ body: `data:image/png;base64,${btoa('abc')}`, bodyType: 'binary', fileName: 'a.bin' });
    expect(Object.keys(req.request.body).slice(3, 7)).toEqual(['body', 'bodyType', 'fileName', 'auth']);
  });

  it('drops a send whose body is still being read before anything is posted', async () => {
    const editor = source({ url: 'http://h/x' });
    editor.body = { ...editor.body, bodyType: 'binary', binaryFile: new File(['abc'], 'a.bin'), binaryFileName: 'a.bin' };
    dispatch.send(editor);
    dispatch.send(source({ url: 'http://h/y' }));
    await settle();
    await settle();
    const [only] = http.match(`${API}/proxy/send`).map(answeredAsBytes);
    expect(only.request.body.url).toBe('http://h/y');
    only.flush(answer());
    expect(consoleService.entries()).toHaveLength(1);
  });

  it('cancels: aborts the call, logs Cancelled and keeps the previous response', async () => {
    seedWorkspace();
    const editor = source({ url: 'http://h/one', requestId: 'r1', collectionId: 'child' });
    const first = await sendAndExpect(editor);
    first.flush(answer({ body: 'previous' }));
    http.expectOne((r) => r.url.startsWith(`${API}/history`)).flush([]);

    editor.method = 'DELETE';
    editor.url = 'http://h/{{v}}?typed={{chainAndGlobal}}';
    const running = await sendAndExpect(editor);
    dispatch.cancelRequest(editor);
    expect(running.cancelled).toBe(true);
    expect(dispatch.sending()).toBe(false);
    expect(dispatch.loading()).toBe(false);
    expect(dispatch.response()?.body).toBe('previous');
    expect(consoleService.entries()[0]).toMatchObject({
      method: 'DELETE',
      url: 'http://h/from-env?typed=C',
      requestHeaders: {},
      statusCode: 0,
      statusText: 'Cancelled',
      responseHeaders: {},
      durationMs: 0,
      sizeBytes: 0,
      cancelled: true,
    });
    // no history reload after a cancel (verify() checks it)
  });

  it('ignores a cancel while nothing is sent', () => {
    dispatch.cancelRequest(source({ url: 'http://h' }));
    expect(consoleService.entries()).toEqual([]);
  });

  it('keeps the last two responses for the diff, newest first', async () => {
    const editor = source({ url: 'http://h/x' });
    for (const body of ['1', '2', '3']) (await sendAndExpect(editor)).flush(answer({ body }));
    expect(dispatch.responseHistory().map((r) => r.body)).toEqual(['3', '2']);
    expect(dispatch.diffA()?.body).toBe('2');
    expect(dispatch.diffB()?.body).toBe('3');
    dispatch.showTab('', answer({ body: 'stored' }));
    expect(dispatch.diffA()).toBeNull();
    dispatch.clearResponse();
    expect(dispatch.response()).toBeNull();
    expect(dispatch.diffB()).toBeNull();
  });

  it('keeps the exact bytes of a body that is not text with the shown answer only, not with the one kept for the diff', async () => {
    const editor = source({ url: 'http://h/x' });
    const binary = (n: string) => answer({ headers: { 'Content-Type': 'image/png' }, body: `\ufffdPNG${n}`, bodyBase64: btoa(`PNG${n}`) });
    for (const n of ['1', '2']) (await sendAndExpect(editor)).flush(binary(n));
    // Save takes the shown answer's bytes
    expect(dispatch.response()).toEqual(binary('2'));
    expect(dispatch.diffB()).toBe(dispatch.response());
    // the diff reads everything else of the answer before
    const { bodyBase64: _first, ...first } = binary('1');
    expect(dispatch.diffA()).toStrictEqual(first);
    dispatch.pushResponse(answer({ body: '3' }));
    const { bodyBase64: _second, ...second } = binary('2');
    expect(dispatch.diffA()).toStrictEqual(second);
  });

  it('ends a running send without a console entry when the app goes', async () => {
    const req = await sendAndExpect(source({ url: 'http://h/x' }));
    injector.destroy();
    expect(req.cancelled).toBe(true);
    expect(consoleService.entries()).toEqual([]);
  });

  describe('sends belong to the tab they were started from', () => {
    let tabs: TabsService;
    let a: string;
    let b: string;
    const stored = (id: string) => tabs.tabs().find((t) => t.id === id)?.response;
    const historyCalls = () => http.match((r) => r.url.startsWith(`${API}/history`));

    beforeEach(() => {
      tabs = TestBed.inject(TabsService);
      a = tabs.activeId();
      b = tabs.newTab();
      dispatch.showTab(a, null);
    });

    /** Starts a send in tab A, then shows tab B with its stored response. */
    async function sendInAThenShowB(overrides: Partial<Source> = {}): Promise<TestRequest> {
      const req = await sendAndExpect(source({ url: 'http://h/a', tabId: a, ...overrides }));
      dispatch.showTab(b, stored(b));
      return req;
    }

    it('runs two sends at once, each answer landing in its own tab', async () => {
      const fromA = await sendInAThenShowB({ requestId: 'ra' });
      expect(dispatch.sending()).toBe(false);
      const fromB = await sendAndExpect(source({ url: 'http://h/b', tabId: b, requestId: 'rb' }));
      expect(fromA.cancelled).toBe(false);
      expect(dispatch.sending()).toBe(true);

      fromA.flush(answer({ body: 'for A' }));
      expect(stored(a)?.body).toBe('for A');
      // the shown tab, its diff and its history list are left alone
      expect(dispatch.response()).toBeNull();
      expect(dispatch.responseHistory()).toEqual([]);
      expect(historyCalls()).toEqual([]);
      expect(dispatch.sending()).toBe(true);
      expect(consoleService.entries().map((e) => e.url)).toEqual(['http://h/a']);

      fromB.flush(answer({ body: 'for B' }));
      expect(dispatch.response()?.body).toBe('for B');
      expect(stored(b)?.body).toBe('for B');
      expect(historyCalls().map((r) => r.request.urlWithParams)).toEqual([`${API}/history?limit=50&bodyless=true&requestId=rb`]);
      expect(dispatch.sending()).toBe(false);

      dispatch.showTab(a, stored(a));
      expect(dispatch.response()?.body).toBe('for A');
      expect(dispatch.diffA()).toBeNull();
    });

    it.each([
      ['an answer', (req: TestRequest) => req.flush(answer({ body: 'late' })), 200],
      ['a failure', (req: TestRequest) => req.flush({ detail: 'refused' }, { status: 502, statusText: 'x' }), 502],
    ])('stores %s of a tab not shown in that tab, with its console entry', async (_n, settleWith, status) => {
      const req = await sendInAThenShowB();
      dispatch.pushResponse(answer({ body: 'B shows this' }));
      settleWith(req);
      expect(stored(a)?.statusCode).toBe(status);
      expect(stored(b)).toBeNull();
      expect(dispatch.responseHistory().map((r) => r.body)).toEqual(['B shows this']);
      expect(consoleService.entries()).toHaveLength(1);
      expect(consoleService.entries()[0]).toMatchObject({ url: 'http://h/a', statusCode: status });
    });

    it('shows the sending state of a tab again when it is shown again', async () => {
      const req = await sendInAThenShowB();
      expect(dispatch.sending()).toBe(false);
      expect(dispatch.loading()).toBe(false);
      dispatch.showTab(a, stored(a));
      expect(dispatch.sending()).toBe(true);
      expect(dispatch.loading()).toBe(true);
      req.flush(answer({ body: 'back' }));
      expect(dispatch.response()?.body).toBe('back');
      expect(dispatch.sending()).toBe(false);
    });

    it('cancels only the send of the tab asked for', async () => {
      const fromA = await sendInAThenShowB();
      const fromB = await sendAndExpect(source({ url: 'http://h/b', tabId: b }));
      dispatch.cancelRequest(source({ url: 'http://h/b', tabId: b }));
      expect(fromB.cancelled).toBe(true);
      expect(fromA.cancelled).toBe(false);
      expect(consoleService.entries().map((e) => [e.url, e.statusText])).toEqual([['http://h/b', 'Cancelled']]);
      fromA.flush(answer({ body: 'still A' }));
      expect(stored(a)?.body).toBe('still A');
    });

    it.each([
      ['the shown tab', () => tabs.closeTab(a)],
      ['a tab not shown', () => (dispatch.showTab(b, null), tabs.closeTab(a))],
      ['every tab', () => tabs.closeAllTabs()],
      ['the other tabs', () => tabs.closeOtherTabs(b)],
    ])('ends the send of a closed tab silently when closing %s', async (_n, close) => {
      const fromA = await sendAndExpect(source({ url: 'http://h/a', tabId: a, requestId: 'ra' }));
      close();
      TestBed.tick();
      expect(fromA.cancelled).toBe(true);
      expect(dispatch.sending()).toBe(false);
      expect(consoleService.entries()).toEqual([]);
      expect(historyCalls()).toEqual([]);
    });

    it('drops an answer that arrives before the closed tab is noticed', async () => {
      const fromA = await sendAndExpect(source({ url: 'http://h/a', tabId: a, requestId: 'ra' }));
      tabs.closeTab(a);
      fromA.flush(answer());
      expect(consoleService.entries()).toEqual([]);
      expect(dispatch.response()).toBeNull();
      expect(historyCalls()).toEqual([]);
      expect(dispatch.sending()).toBe(false);
    });

    it('keeps the sends of open tabs when another tab closes', async () => {
      const fromA = await sendAndExpect(source({ url: 'http://h/a', tabId: a }));
      tabs.closeTab(b);
      TestBed.tick();
      expect(fromA.cancelled).toBe(false);
      fromA.flush(answer({ body: 'kept' }));
      expect(dispatch.response()?.body).toBe('kept');
    });
  });

  describe('downloadResponse', () => {
    let requestService: RequestService;
    let fileSave: FileSaveService;
    beforeEach(() => {
      requestService = TestBed.inject(RequestService);
      fileSave = TestBed.inject(FileSaveService);
    });

    async function show(response: ProxyResponse): Promise<void> {
      (await sendAndExpect(source({ url: 'http://h/x' }))).flush(response);
    }

    it.each([
      ['application/problem+json', 'application/json', 'response.json'],
      ['image/svg+xml', 'application/xml', 'response.xml'],
      ['TEXT/HTML', 'text/plain', 'response.txt'],
      ['text/csv', 'text/csv', 'response.csv'],
    ])('saves a shown body of type %s as %s under %s', async (contentType, mime, name) => {
      const save = vi.spyOn(fileSave, 'saveBlobToFile').mockResolvedValue();
      await show(answer({ headers: { 'content-TYPE': contentType }, body: 'abc' }));
      await dispatch.downloadResponse(source({ url: 'http://h/x' }));
      const [blob, fileName] = save.mock.calls[0];
      expect(fileName).toBe(name);
      expect(blob.type).toBe(mime);
      expect(await readText(blob)).toBe('abc');
      expect(dispatch.downloadingResponse()).toBe(false);
    });

    const png = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0xff, 0xfe]);
    const pngBase64 = btoa(String.fromCharCode(...png));

    it.each([
      ['its type', { 'Content-Type': 'image/png' }, 'image/png', 'response.png'],
      [
        'its disposition',
        { 'Content-Type': 'application/zip', 'content-disposition': 'attachment; filename="../pack.zip"' },
        'application/zip',
        'pack.zip',
      ],
      ['no type at all', {}, 'application/octet-stream', 'response.bin'],
      [
        'its UTF-8 disposition',
        { 'Content-Type': 'image/png', 'Content-Disposition': "attachment; filename*=UTF-8''na%C3%AFve%20dot.png" },
        'image/png',
        'naïve dot.png',
      ],
      [
        'its plain disposition beside one in another charset',
        { 'Content-Type': 'image/png', 'Content-Disposition': "attachment; filename*=ISO-8859-1''x.png; filename=plain.png" },
        'image/png',
        'plain.png',
      ],
    ])(
      'saves the exact bytes of a body that is not text, named by %s, without sending again',
      async (_, headers: Record<string, string>, mime, name) => {
        const save = vi.spyOn(fileSave, 'saveBlobToFile').mockResolvedValue();
        const stream = vi.spyOn(requestService, 'downloadStream');
        await show(answer({ headers, body: '\ufffdPNG\r\n\u001a\n\u0000\ufffd\ufffd', bodyBase64: pngBase64 }));
        await dispatch.downloadResponse(source({ method: 'POST', url: 'http://h/x' }));
        const [blob, fileName] = save.mock.calls[0];
        expect(fileName).toBe(name);
        expect(blob.type).toBe(mime);
        expect(await readBytes(blob)).toEqual(png);
        expect(stream).not.toHaveBeenCalled();
        http.expectNone(`${API}/proxy/send`);
        http.expectNone(`${API}/proxy/download`);
      },
    );

    // What a restored tab holds of an answer, and the name Download gave that answer when it was new.
    describe.each([
      [
        'an answer that is not text, without its bytes',
        () => answer({ headers: { 'Content-Type': 'image/png' }, body: '\ufffdPNG\ufffd', bytesNotKept: true }),
        BYTES_NOT_KEPT_NOTICE,
        'response.png',
      ],
      [
        'an answer that is not text and named itself, without its bytes',
        () =>
          answer({
            headers: { 'Content-Type': 'application/octet-stream', 'Content-Disposition': 'attachment; filename="pack.bin"' },
            body: '\ufffd',
            bytesNotKept: true,
          }),
        BYTES_NOT_KEPT_NOTICE,
        'pack.bin',
      ],
      [
        'a long text answer cut to what a tab keeps',
        () => answer({ headers: { 'Content-Type': 'application/json' }, body: '[1,2', bodyCutForStorage: true }),
        BODY_NOT_KEPT_NOTICE,
        'response.json',
      ],
    ])('a restored tab holding %s', (_, restored, notice, freshName) => {
      it.each(['GET', 'HEAD', 'OPTIONS'] as const)('fetches it again for %s, offered under the name it had when new', async (method) => {
        const save = vi.spyOn(fileSave, 'saveBlobToFile').mockResolvedValue();
        const stream = vi.spyOn(requestService, 'downloadStream').mockResolvedValue();
        await show(restored());
        await dispatch.downloadResponse(source({ method, url: 'http://h/bin' }));
        expect(save).not.toHaveBeenCalled();
        expect(stream).toHaveBeenCalledTimes(1);
        expect(stream.mock.calls[0][0]).toMatchObject({ method, url: 'http://h/bin', maxResponseSizeMb: 0 });
        expect(stream.mock.calls[0][2]).toBe(freshName);
        expect(dispatch.downloadNotice()).toBe('');
      });

      it.each(['POST', 'PUT', 'PATCH', 'DELETE'] as const)('saves nothing for %s and says why', async (method) => {
        const save = vi.spyOn(fileSave, 'saveBlobToFile').mockResolvedValue();
        const stream = vi.spyOn(requestService, 'downloadStream').mockResolvedValue();
        await show(restored());
        await dispatch.downloadResponse(source({ method, url: 'http://h/bin' }));
        expect(save).not.toHaveBeenCalled();
        expect(stream).not.toHaveBeenCalled();
        http.expectNone(`${API}/proxy/send`);
        expect(dispatch.downloadNotice()).toBe(notice);
        // the notice belongs to that answer
        dispatch.pushResponse(answer({ body: 'next' }));
        expect(dispatch.downloadNotice()).toBe('');
      });
    });

    it('saves the bytes of a new answer as it came', async () => {
      const save = vi.spyOn(fileSave, 'saveBlobToFile').mockResolvedValue();
      await show(answer({ headers: { 'Content-Type': 'image/png' }, body: '\ufffd', bodyBase64: pngBase64 }));
      await dispatch.downloadResponse(source({ method: 'POST', url: 'http://h/img' }));
      expect(await readBytes(save.mock.calls[0][0])).toEqual(png);
    });

    it('fetches a cut body in full with the current request and no size limit', async () => {
      let release!: () => void;
      const stream = vi
        .spyOn(requestService, 'downloadStream')
        .mockImplementation(() => new Promise<void>((resolve) => (release = resolve)));
      await show(answer({ bodyTruncated: true }));
      const editor = source({
        method: 'PUT',
        url: 'http://h/big',
        headers: [row('Authorization', 'x')],
        auth: { type: 'bearer', token: 't' },
      });
      const done = dispatch.downloadResponse(editor);
      await settle();
      expect(dispatch.downloadingResponse()).toBe(true);
      // a second click while it runs does nothing
      await dispatch.downloadResponse(editor);
      expect(stream).toHaveBeenCalledTimes(1);
      const [payload, defaultName, name] = stream.mock.calls[0];
      // the service names what it cut, as the answer or its URL gives
      expect(defaultName).toBe('response');
      expect(name).toBeUndefined();
      expect(Object.keys(payload)).toEqual([
        'method',
        'url',
        'headers',
        'bodyType',
        'auth',
        'httpVersion',
        'timeoutMs',
        'maxResponseSizeMb',
        'sslVerification',
        'sendNoCacheHeader',
      ]);
      expect(payload).toMatchObject({ method: 'PUT', url: 'http://h/big', headers: { Authorization: 'x' }, maxResponseSizeMb: 0 });
      release();
      await done;
      expect(dispatch.downloadingResponse()).toBe(false);
      expect(consoleService.entries()).toHaveLength(1);
    });

    it.each([
      ['AbortError', false],
      ['Error', true],
    ])('a failed download named %s reports to the developer console: %s', async (name, reported) => {
      const failure = Object.assign(new Error('nope'), { name });
      vi.spyOn(requestService, 'downloadStream').mockRejectedValue(failure);
      await show(answer({ bodyTruncated: true }));
      vi.mocked(console.error).mockClear();
      await dispatch.downloadResponse(source({ url: 'http://h/x' }));
      expect(dispatch.downloadingResponse()).toBe(false);
      expect(vi.mocked(console.error).mock.calls.some((c) => c[0] === 'Download failed')).toBe(reported);
    });

    it('does nothing without a response', async () => {
      const save = vi.spyOn(fileSave, 'saveBlobToFile');
      await dispatch.downloadResponse(source({ url: 'http://h/x' }));
      expect(save).not.toHaveBeenCalled();
    });
  });
});
