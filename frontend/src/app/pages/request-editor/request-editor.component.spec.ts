import { provideHttpClient, withInterceptors } from '@angular/common/http';
import { HttpTestingController, TestRequest, provideHttpClientTesting } from '@angular/common/http/testing';
import { ComponentFixture, TestBed } from '@angular/core/testing';
import { CollectionService } from '../../core/collection.service';
import { EnvironmentService } from '../../core/environment.service';
import { GlobalVariablesService } from '../../core/global-variables.service';
import { httpErrorInterceptor } from '../../core/http-error.interceptor';
import { SavedRequest, TabState } from '../../core/models';
import { RequestLoader } from '../../core/request-loader.service';
import { SECRET_KEY_STORE } from '../../core/secrets/key-store';
import { TabsService } from '../../core/tabs.service';
import { TokenFetchService } from '../../request/auth-editor/token-fetch.service';
import { MemoryKeyStore, MemoryStorage, answeredAsBytes, tabState as tab } from '../../core/testing/fakes';
import { LOCAL_STORAGE } from '../../core/tokens';
import { CollectionDto, RequestDto } from '../../core/wire';
import { WorkspaceService } from '../../core/workspace.service';
import { RequestEditorComponent } from './request-editor.component';

const API = 'http://localhost:5555/api';
/** The service's answer to a write while another program holds the workspace. */
const HELD_BODY = {
  title: 'Service Unavailable',
  detail: 'The workspace is held by another program; try again.',
  message: 'The workspace is held by another program; try again.',
};

function requestDto(id: string, fields: Partial<RequestDto> = {}): RequestDto {
  return {
    id,
    name: id,
    method: 'GET',
    url: `https://h/${id}`,
    headersJson: '[]',
    queryParamsJson: '[]',
    body: '',
    bodyType: 'none',
    authJson: '{"type":"none"}',
    collectionId: null,
    skippedCollectionIdsJson: '[]',
    ...fields,
  } as RequestDto;
}

function collectionDto(id: string, fields: Partial<CollectionDto> = {}): CollectionDto {
  return {
    id,
    name: id,
    parentId: null,
    requests: [],
    headersJson: '[]',
    queryParamsJson: '[]',
    authJson: '{"type":"none"}',
    variablesJson: '[]',
    inheritHeaders: true,
    inheritQueryParams: true,
    inheritAuth: true,
    inheritVariables: true,
    ...fields,
  } as CollectionDto;
}

function saved(id: string, fields: Partial<SavedRequest> = {}): SavedRequest {
  return {
    id,
    name: id,
    method: 'GET',
    url: `https://h/${id}`,
    headers: [],
    queryParams: [],
    body: '',
    bodyType: 'none',
    auth: { type: 'none' },
    collectionId: null,
    inheritHeaders: true,
    inheritQueryParams: true,
    inheritAuth: true,
    skippedCollectionIds: [],
    ...fields,
  };
}

describe('RequestEditorComponent', () => {
  let storage: MemoryStorage;
  let fixture: ComponentFixture<RequestEditorComponent>;
  let editor: RequestEditorComponent;
  let tabs: TabsService;
  let http: HttpTestingController;
  let errors: ReturnType<typeof vi.spyOn>;

  function start(tabList: TabState[], activeId = tabList[0].id, extra: Record<string, string> = {}): void {
    storage = new MemoryStorage({ quillon_tabs: JSON.stringify({ tabs: tabList, activeId }), ...extra });
    TestBed.configureTestingModule({
      providers: [
        provideHttpClient(withInterceptors([httpErrorInterceptor])),
        provideHttpClientTesting(),
        { provide: LOCAL_STORAGE, useValue: storage },
        { provide: SECRET_KEY_STORE, useValue: new MemoryKeyStore() },
      ],
    });
    errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    tabs = TestBed.inject(TabsService);
    http = TestBed.inject(HttpTestingController);
    fixture = TestBed.createComponent(RequestEditorComponent);
    editor = fixture.componentInstance;
    fixture.detectChanges();
  }

  afterEach(() => {
    http.verify({ ignoreCancelled: true });
    vi.useRealTimers();
  });

  const record = (id: string) => tabs.tabs().find((t) => t.id === id)!;

  /** Answers the collections load that saves and the dialog start. */
  function answerLoad(collections: CollectionDto[] = [], requests: RequestDto[] = []): void {
    for (const r of http.match(`${API}/collections`)) r.flush(collections);
    for (const r of http.match(`${API}/requests`).filter((r) => r.request.method === 'GET')) r.flush(requests);
  }

  function loadTree(collections: CollectionDto[], requests: RequestDto[] = []): void {
    TestBed.inject(CollectionService).load().subscribe();
    answerLoad(collections, requests);
  }

  function open(request: SavedRequest): void {
    TestBed.inject(RequestLoader).loadRequest(request);
    fixture.detectChanges();
  }

  describe('tab binding', () => {
    it('shows the active tab at creation and falls back to Params for an unknown section', () => {
      start([tab('a'), tab('b', { url: 'https://h/b', name: 'B', activeTab: 'cookies' as never, requestId: 'r' })], 'b');
      expect(editor.currentTabId).toBe('b');
      expect(editor.url).toBe('https://h/b');
      expect(editor.saveName).toBe('B');
      expect(editor.activeTab()).toBe('params');
    });

    it('does not offer an untouched tab as "New Request", and ignores stray inherit flags of unsaved tabs', () => {
      start([tab('a', { name: 'New Request', inheritAuth: false })]);
      expect(editor.saveName).toBe('');
      expect(editor.inheritAuth).toBe(true);
    });

    it('captures the shown tab before showing another, which keeps its own state', () => {
      start([tab('a'), tab('b', { url: 'https://h/b' })]);
      editor.onUrlInput('https://h/a?x=1');
      editor.selectMethod('POST');
      editor.setActiveTab('headers');
      tabs.switchTab('b');
      expect(editor.url).toBe('https://h/b');
      expect(editor.method).toBe('GET');
      expect(editor.activeTab()).toBe('params');
      tabs.switchTab('a');
      expect(editor.url).toBe('https://h/a?x=1');
      expect(editor.method).toBe('POST');
      expect(editor.activeTab()).toBe('headers');
      expect(editor.queryParams.map((r) => [r.key, r.value])).toEqual([['x', '1']]);
    });

    it('lets a send go on while another tab is shown, its answer shown when its tab comes back', async () => {
      start([tab('a', { url: 'https://h/a' }), tab('b')]);
      editor.send();
      await new Promise((resolve) => setTimeout(resolve, 0));
      const post = answeredAsBytes(http.expectOne(`${API}/proxy/send`));
      tabs.switchTab('b');
      expect(post.cancelled).toBe(false);
      expect(editor.sending()).toBe(false);
      post.flush({ statusCode: 201, statusText: 'Created', headers: {}, body: 'for a', durationMs: 1, sizeBytes: 5, timestamp: '' });
      expect(editor.response()).toBeNull();
      expect(record('b').response).toBeNull();
      tabs.switchTab('a');
      expect(editor.response()?.body).toBe('for a');
      expect(record('a').response?.body).toBe('for a');
    });

    it('says in the response area that a tab’s last response was not kept, until a response comes', async () => {
      start([tab('a', { url: 'https://h/a', responseNotKept: true }), tab('b')]);
      const note = () => fixture.nativeElement.querySelector('[data-testid="response-not-kept"]')?.textContent.trim();
      expect(note()).toBe('The last response was not kept: it could not be stored protected.');
      tabs.switchTab('b');
      fixture.detectChanges();
      expect(note()).toBeUndefined();
      tabs.switchTab('a');
      fixture.detectChanges();
      expect(note()).toBe('The last response was not kept: it could not be stored protected.');

      editor.send();
      await new Promise((resolve) => setTimeout(resolve, 0));
      answeredAsBytes(http.expectOne(`${API}/proxy/send`)).flush({
        statusCode: 200,
        statusText: 'OK',
        headers: {},
        body: 'new',
        durationMs: 1,
        sizeBytes: 3,
        timestamp: '',
      });
      editor.clearResponse();
      tabs.switchTab('b');
      tabs.switchTab('a');
      fixture.detectChanges();
      expect(note()).toBeUndefined();
      expect(record('a').responseNotKept).toBeUndefined();
    });

    it('keeps a chosen binary file only while its tab is shown', () => {
      start([tab('a'), tab('b')]);
      const file = new File(['x'], 'x.bin');
      editor.onBinaryChange({ file, name: 'x.bin' });
      tabs.switchTab('a');
      expect(editor.binaryFile).toBe(file);
      tabs.switchTab('b');
      tabs.switchTab('a');
      expect(editor.binaryFile).toBeNull();
      expect(editor.binaryFileName).toBe('x.bin');
    });
  });

  describe('URL and parameter table', () => {
    it('mirror each other, both reaching the tab record at once', () => {
      start([tab('a', { name: 'New Request' })]);
      editor.onUrlInput('https://h/p?a=1');
      expect(record('a').url).toBe('https://h/p?a=1');
      expect(record('a').queryParams.map((r) => [r.key, r.value])).toEqual([['a', '1']]);
      expect(record('a').name).toBe('https://h/p?a=1');

      editor.onQueryParamsChange([{ ...editor.queryParams[0], value: '2', enabled: false }]);
      expect(editor.url).toBe('https://h/p?a=2');
      expect(record('a').url).toBe('https://h/p?a=2');
    });

    it('completes the scheme on leaving the field without touching the mark', () => {
      start([tab('a', { url: 'example.com' })]);
      editor.onUrlBlur();
      expect(editor.url).toBe('https://example.com');
      expect(record('a').url).toBe('https://example.com');
      expect(record('a').dirty).toBe(false);
    });

    it('completes, after a late blur, the URL of the tab the field was left in', () => {
      start([tab('a'), tab('b', { url: 'other.org/x', name: 'B', requestId: 'rb' })]);
      editor.onUrlInput('example.com');
      fixture.nativeElement.querySelector('app-var-input input').dispatchEvent(new FocusEvent('focusout', { bubbles: true }));
      tabs.switchTab('b');
      fixture.debugElement.query((d) => d.name === 'app-url-bar').triggerEventHandler('urlBlur');
      expect(editor.url).toBe('other.org/x');
      expect(record('b').url).toBe('other.org/x');
      expect(record('a').url).toBe('https://example.com');
    });

    it('send completes the URL into the tab, then posts it; a blank URL sends nothing', async () => {
      start([tab('a', { url: '  example.com/x?q=1 ' })]);
      editor.send();
      await new Promise((resolve) => setTimeout(resolve, 0));
      const post = answeredAsBytes(http.expectOne(`${API}/proxy/send`));
      expect(post.request.body.url).toBe('https://example.com/x?q=1');
      expect(record('a').url).toBe('https://example.com/x?q=1');
      expect(record('a').dirty).toBe(false);
      post.flush({ statusCode: 200, statusText: 'OK', headers: {}, body: '', durationMs: 1, sizeBytes: 0, timestamp: '' });

      editor.onUrlInput('   ');
      editor.send();
      await new Promise((resolve) => setTimeout(resolve, 0));
      http.expectNone(`${API}/proxy/send`);
    });

    it('sends on Ctrl+Enter only', () => {
      start([tab('a')]);
      const send = vi.spyOn(editor, 'send').mockImplementation(() => undefined);
      const plain = new KeyboardEvent('keydown', { key: 'Enter', cancelable: true });
      editor.onUrlKeyDown(plain);
      const ctrl = new KeyboardEvent('keydown', { key: 'Enter', ctrlKey: true, cancelable: true });
      editor.onUrlKeyDown(ctrl);
      expect(send).toHaveBeenCalledTimes(1);
      expect(ctrl.defaultPrevented).toBe(true);
      expect(plain.defaultPrevented).toBe(false);
    });
  });

  describe('dirty mark', () => {
    const request = saved('r1', {
      url: 'https://h/r1?q=1',
      queryParams: [{ id: 'p', key: 'q', value: '1', enabled: true }],
      headers: [{ id: 'h', key: 'Accept', value: '*/*', enabled: true }],
    });

    it('is cleared again when an opened request is changed back', () => {
      start([tab('a')]);
      open(request);
      expect(record('a')).toMatchObject({ requestId: 'r1', name: 'r1', dirty: false });
      editor.selectMethod('POST');
      expect(editor.isDirty).toBe(true);
      expect(record('a').dirty).toBe(true);
      editor.selectMethod('GET');
      expect(editor.isDirty).toBe(false);
      expect(record('a').dirty).toBe(false);
    });

    it('ignores row ids: rows re-parsed or toggled back compare equal', () => {
      start([tab('a')]);
      open(request);
      editor.onUrlInput('https://h/r1?q=12');
      editor.onUrlInput('https://h/r1?q=1');
      expect(editor.isDirty).toBe(false);
      const row = editor.queryParams[0];
      editor.onQueryParamsChange([{ ...row, enabled: false }]);
      expect(editor.isDirty).toBe(true);
      editor.onQueryParamsChange([{ ...row, enabled: true }]);
      expect(editor.isDirty).toBe(false);
    });

    it('stays set after undoing an edit of a request restored at start-up', () => {
      start([tab('a', { requestId: 'r1', url: 'https://h/r1', name: 'r1' })]);
      editor.selectMethod('PUT');
      editor.selectMethod('GET');
      expect(editor.isDirty).toBe(true);
    });

    it('is left alone by sections, binary choices and completed schemes', () => {
      start([tab('a')]);
      open(saved('r1', { url: 'h.example' }));
      editor.setActiveTab('auth');
      editor.onBinaryChange({ file: new File(['b'], 'b.bin'), name: 'b.bin' });
      editor.onUrlBlur();
      expect(editor.isDirty).toBe(false);
      expect(record('a').dirty).toBe(false);
    });

    it('is left alone by typing in a form-data row, which reaches the tab record as a new entry', () => {
      const entry = { id: 'e', key: 'k', value: '', type: 'text' as const, enabled: true };
      start([tab('a', { bodyType: 'form-data', formDataEntries: [entry], activeTab: 'body' })]);
      const before = record('a').formDataEntries![0];
      const input = (fixture.nativeElement as HTMLElement).querySelector<HTMLInputElement>(
        '[data-testid=form-data-row] input[aria-label=Value]',
      )!;
      input.value = 'typed';
      input.dispatchEvent(new Event('input'));
      expect(record('a').formDataEntries).toEqual([{ ...entry, value: 'typed' }]);
      expect(before.value).toBe('');
      expect(record('a').dirty).toBeFalsy();
    });

    it('compares skipped collections as a set', () => {
      start([tab('a')]);
      open(saved('r1', { collectionId: 'c', skippedCollectionIds: ['x', 'y'] }));
      editor.toggleCollectionSkip('x');
      editor.toggleCollectionSkip('x');
      expect(editor.skippedCollectionIds).toEqual(['y', 'x']);
      expect(editor.isDirty).toBe(false);
    });
  });

  describe('opening saved requests', () => {
    it('only activates a tab that already shows the request, keeping its edits', () => {
      start([tab('a', { requestId: 'r1', url: 'edited', dirty: true }), tab('b')], 'b');
      open(saved('r1'));
      expect(tabs.activeId()).toBe('a');
      expect(editor.url).toBe('edited');
      expect(tabs.tabs().length).toBe(2);
    });

    it('loads into an untouched tab, and appends a tab when the shown one is in use', () => {
      start([tab('a', { url: '  ' })]);
      open(saved('r1', { headers: undefined as never }));
      expect(tabs.tabs().length).toBe(1);
      expect(editor.headers).toEqual([]);
      open(saved('r2', { url: 'https://h/r2?a=1&b=2' }));
      expect(tabs.tabs().map((t) => t.requestId)).toEqual(['r1', 'r2']);
      expect(editor.queryParams.map((r) => r.key)).toEqual(['a', 'b']);
    });

    it('copies rows and auth, so edits never reach the collection service', () => {
      start([tab('a')]);
      const source = saved('r1', { headers: [{ id: 'h', key: 'A', value: '1', enabled: true }], auth: { type: 'bearer', token: 't' } });
      open(source);
      editor.onHeadersChange([{ ...editor.headers[0], value: 'changed' }]);
      editor.onAuthChange({ ...editor.auth, token: 'other' });
      expect(source.headers[0].value).toBe('1');
      expect(source.auth.token).toBe('t');
    });

    it('loads a history entry into the tab, keeping its identity and clearing the mark', () => {
      start([tab('a', { requestId: 'r1', name: 'Mine', url: 'x', dirty: true, collectionId: 'c' })]);
      editor.loadFromHistoryEntry({
        id: 'h1',
        timestamp: 1,
        request: saved('', { url: 'https://h/s?k=v', method: 'DELETE' }),
        response: { statusCode: 200, statusText: 'OK', headers: {}, body: '', durationMs: 1, sizeBytes: 0, timestamp: 't' },
      });
      expect(editor.queryParams.map((r) => [r.key, r.value])).toEqual([['k', 'v']]);
      expect(record('a')).toMatchObject({ name: 'Mine', requestId: 'r1', collectionId: 'c', dirty: false, method: 'DELETE' });
      expect(editor.response()?.statusCode).toBe(200);
    });
  });

  describe('history entries fetched for a tab', () => {
    const entryDto = (id: string, url: string) => ({
      id,
      timestamp: '2026-01-01T00:00:00Z',
      request: { method: 'PUT', url, headers: {}, body: 'from history', bodyType: 'raw-text' },
      response: { statusCode: 201, statusText: 'Created', headers: {}, body: `answer of ${id}`, durationMs: 3, sizeBytes: 9 },
    });

    /** Tabs a and b both show their History view; a's list is loaded and its first row clicked. */
    async function clickEntryInA(): Promise<TestRequest> {
      start([
        tab('a', { requestId: 'ra', name: 'A', url: 'https://h/a', responseTab: 'history' }),
        tab('b', { requestId: 'rb', name: 'B', url: 'https://h/b', body: 'mine', dirty: true, responseTab: 'history' }),
      ]);
      await new Promise((resolve) => setTimeout(resolve, 0));
      fixture.detectChanges();
      http.expectOne((r) => r.urlWithParams.includes('requestId=ra')).flush([entryDto('h1', 'https://h/old')]);
      fixture.detectChanges();
      fixture.nativeElement.querySelector('[data-testid="history-row"]').click();
      return http.expectOne(`${API}/history/h1`);
    }

    function answerList(requestId: string, entries: unknown[] = []): void {
      for (const r of http.match((r) => r.urlWithParams.includes(`requestId=${requestId}`))) r.flush(entries);
    }

    it('lands in the tab it was clicked in, not in the tab shown when it arrives', async () => {
      const fetch = await clickEntryInA();
      tabs.switchTab('b');
      fixture.detectChanges();
      answerList('rb');
      fetch.flush(entryDto('h1', 'https://h/old?q=1'));
      fixture.detectChanges();
      // b is left as it was, its mark included
      expect(editor.url).toBe('https://h/b');
      expect(editor.isDirty).toBe(true);
      expect(editor.response()).toBeNull();
      expect(record('b')).toMatchObject({ url: 'https://h/b', body: 'mine', dirty: true, response: null });
      expect(record('a')).toMatchObject({ name: 'A', requestId: 'ra', url: 'https://h/old?q=1', method: 'PUT', dirty: false });
      expect(record('a').queryParams.map((r) => [r.key, r.value])).toEqual([['q', '1']]);
      expect(record('a').response?.body).toBe('answer of h1');

      tabs.switchTab('a');
      answerList('ra');
      expect(editor.url).toBe('https://h/old?q=1');
      expect(editor.body).toBe('from history');
      expect(editor.response()?.body).toBe('answer of h1');
      expect(editor.isDirty).toBe(false);
    });

    it('brings its binary body along when its tab is shown again', async () => {
      const fetch = await clickEntryInA();
      tabs.switchTab('b');
      answerList('rb');
      const entry = entryDto('h1', 'https://h/up');
      fetch.flush({ ...entry, request: { ...entry.request, bodyType: 'binary', body: 'data:image/png;base64,AP8=', fileName: 'dot.png' } });
      expect(editor.binaryFile).toBeNull();
      tabs.switchTab('a');
      answerList('ra');
      expect(editor.binaryFileName).toBe('dot.png');
      expect(editor.binaryFile?.name).toBe('dot.png');
      expect(editor.binaryFile?.size).toBe(2);
    });

    it('is dropped when its tab closed meanwhile', async () => {
      const fetch = await clickEntryInA();
      tabs.closeTab('a');
      fixture.detectChanges();
      answerList('rb');
      expect(fetch.cancelled).toBe(true);
      expect(editor.currentTabId).toBe('b');
      expect(record('b')).toMatchObject({ url: 'https://h/b', dirty: true, response: null });
    });

    it('shows the row being fetched only in the tab it was clicked in', async () => {
      const fetch = await clickEntryInA();
      fixture.detectChanges();
      const busy = () => fixture.nativeElement.querySelectorAll('.hp-row-busy').length;
      expect(busy()).toBe(1);
      tabs.switchTab('b');
      fixture.detectChanges();
      answerList('rb', [entryDto('h2', 'https://h/b2')]);
      fixture.detectChanges();
      expect(busy()).toBe(0);
      // b's own entries open while a's is still on its way
      fixture.nativeElement.querySelector('[data-testid="history-row"]').click();
      http.expectOne(`${API}/history/h2`).flush(entryDto('h2', 'https://h/b2'));
      expect(editor.url).toBe('https://h/b2');
      fetch.flush(entryDto('h1', 'https://h/old'));
      expect(editor.url).toBe('https://h/b2');
      expect(record('a').url).toBe('https://h/old');
    });
  });

  describe('saving', () => {
    function saveInPlaceRequest(): TestRequest {
      const req = http.expectOne((r) => r.method === 'PUT');
      expect(req.request.url).toBe(`${API}/requests/r1`);
      return req;
    }

    it('updates a saved request in place with the thirteen fields, leaving out disabled rows', () => {
      start([tab('a')]);
      open(saved('r1', { collectionId: 'c', inheritAuth: false }));
      editor.onHeadersChange([
        { id: '1', key: 'On', value: '1', enabled: true },
        { id: '2', key: 'Off', value: '2', enabled: false },
      ]);
      editor.openSaveDialog();
      const req = saveInPlaceRequest();
      expect(Object.keys(req.request.body)).toEqual([
        'name',
        'method',
        'url',
        'headersJson',
        'queryParamsJson',
        'body',
        'bodyType',
        'authJson',
        'collectionId',
        'inheritHeaders',
        'inheritQueryParams',
        'inheritAuth',
        'skippedCollectionIdsJson',
      ]);
      expect(JSON.parse(req.request.body.headersJson).map((h: { key: string }) => h.key)).toEqual(['On']);
      expect(req.request.body).toMatchObject({ collectionId: 'c', inheritAuth: false });
      req.flush(requestDto('r1'));
      answerLoad();
      expect(editor.isDirty).toBe(false);
      expect(record('a').dirty).toBe(false);
      expect(editor.headers.length).toBe(2);
    });

    it('keeps edits made while the save was under way unsaved', () => {
      start([tab('a')]);
      open(saved('r1'));
      editor.selectMethod('POST');
      editor.openSaveDialog();
      editor.selectMethod('PATCH');
      saveInPlaceRequest().flush(requestDto('r1', { method: 'POST' }));
      answerLoad();
      expect(editor.isDirty).toBe(true);
      expect(record('a').dirty).toBe(true);
      editor.selectMethod('POST');
      expect(editor.isDirty).toBe(false);
    });

    it('marks the tab that was saved when another tab is shown by the time the answer comes', () => {
      start([tab('a'), tab('b', { dirty: true, requestId: 'other', url: 'https://h/other' })]);
      open(saved('r1'));
      editor.selectMethod('POST');
      editor.openSaveDialog();
      tabs.switchTab('b');
      saveInPlaceRequest().flush(requestDto('r1'));
      answerLoad();
      expect(record('a').dirty).toBe(false);
      expect(record('b').dirty).toBe(true);
      expect(editor.isDirty).toBe(true);
    });

    it('leaves mark and tab as they were when the update fails', () => {
      start([tab('a')]);
      open(saved('r1'));
      editor.selectMethod('POST');
      editor.openSaveDialog();
      saveInPlaceRequest().flush({ message: 'nope' }, { status: 500, statusText: 'Server Error' });
      expect(editor.isDirty).toBe(true);
      expect(errors).toHaveBeenCalledWith('Failed to update request:', expect.anything());
    });

    it("shows the service's text when a save in place fails, until it is saved", () => {
      start([tab('a')]);
      open(saved('r1'));
      editor.selectMethod('POST');
      editor.openSaveDialog();
      saveInPlaceRequest().flush(HELD_BODY, { status: 503, statusText: 'Service Unavailable' });
      fixture.detectChanges();
      const shown = (): string | undefined => fixture.nativeElement.querySelector('[data-testid="save-error"]')?.textContent;
      expect(shown()).toContain(HELD_BODY.message);
      expect(editor.showSaveDialog()).toBe(false);

      editor.openSaveDialog();
      saveInPlaceRequest().flush(requestDto('r1', { method: 'POST' }));
      answerLoad();
      fixture.detectChanges();
      expect(shown()).toBeUndefined();
      expect(record('a').dirty).toBe(false);
    });

    it('tells the user when the request was deleted, and saves it as a new one through the dialog', () => {
      start([tab('a')]);
      open(saved('r1'));
      editor.selectMethod('POST');
      editor.openSaveDialog();
      saveInPlaceRequest().flush({ message: 'Request not found' }, { status: 404, statusText: 'Not Found' });
      answerLoad();
      fixture.detectChanges();
      expect(editor.showSaveDialog()).toBe(true);
      expect(fixture.nativeElement.querySelector('.sd-notice')?.textContent).toContain(
        'This request was deleted, so it cannot be saved in place. Save it as a new request.',
      );
      expect(record('a').dirty).toBe(true);

      editor.onSaveDialogSave({ name: 'Again', collectionId: '' });
      const post = http.expectOne((r) => r.url === `${API}/requests` && r.method === 'POST');
      post.flush(requestDto('r2', { name: 'Again' }));
      answerLoad();
      fixture.detectChanges();
      expect(record('a')).toMatchObject({ requestId: 'r2', name: 'Again', dirty: false });
      expect(editor.showSaveDialog()).toBe(false);
      expect(fixture.nativeElement.querySelector('.sd-notice')).toBeNull();
    });

    it('saves a new request into a nested collection through the dialog', () => {
      start([tab('a', { url: 'https://h/new' })]);
      const tree = [
        collectionDto('root'),
        collectionDto('mid', { parentId: 'root', requests: [requestDto('old', { collectionId: 'mid' })] }),
      ];
      loadTree(tree);
      editor.openSaveDialog();
      expect(editor.showSaveDialog()).toBe(true);
      answerLoad(tree);
      editor.onSaveDialogSave({ name: 'Created', collectionId: 'mid' });
      const post = http.expectOne(`${API}/collections/mid/requests`);
      expect(Object.keys(post.request.body)).toEqual([
        'name',
        'method',
        'url',
        'headersJson',
        'queryParamsJson',
        'body',
        'bodyType',
        'authJson',
        'collectionId',
        'inheritHeaders',
        'inheritQueryParams',
        'inheritAuth',
        'skippedCollectionIdsJson',
      ]);
      post.flush(
        collectionDto('mid', {
          parentId: 'root',
          requests: [requestDto('old', { collectionId: 'mid' }), requestDto('new-id', { name: 'Created', collectionId: 'mid' })],
        }),
      );
      answerLoad(tree);
      expect(editor.currentRequestId).toBe('new-id');
      expect(editor.collectionChain().map((c) => c.id)).toEqual(['root', 'mid']);
      expect(record('a')).toMatchObject({ name: 'Created', requestId: 'new-id', collectionId: 'mid', dirty: false });
      expect(editor.showSaveDialog()).toBe(false);
      editor.selectMethod('PUT');
      editor.selectMethod('GET');
      expect(editor.isDirty).toBe(false);
    });

    it('saves a loose request with the thirteen fields and keeps the dialog open on failure', () => {
      start([tab('a', { url: 'https://h/new' })]);
      editor.openSaveDialog();
      answerLoad();
      editor.onSaveDialogSave({ name: 'Loose', collectionId: '' });
      http
        .expectOne((r) => r.method === 'POST' && r.url === `${API}/requests`)
        .flush(HELD_BODY, { status: 503, statusText: 'Service Unavailable' });
      expect(editor.showSaveDialog()).toBe(true);
      expect(errors).toHaveBeenCalledWith('Failed to save request:', expect.anything());
      fixture.detectChanges();
      expect(fixture.nativeElement.querySelector('.sd-notice')?.textContent).toContain(HELD_BODY.message);

      editor.onSaveDialogSave({ name: 'Loose', collectionId: '' });
      const retry = http.expectOne((r) => r.method === 'POST' && r.url === `${API}/requests`);
      expect(retry.request.body).toMatchObject({ name: 'Loose', collectionId: null, inheritHeaders: true });
      expect(Object.keys(retry.request.body).length).toBe(13);
      retry.flush(requestDto('loose-1', { name: 'Loose' }));
      answerLoad();
      expect(record('a')).toMatchObject({ name: 'Loose', requestId: 'loose-1', dirty: false });
      expect(editor.showSaveDialog()).toBe(false);
    });

    it('saves on Ctrl+S only with the request editor in the main area and a URL', () => {
      start([tab('a', { url: 'https://h/x' })]);
      const press = (init: KeyboardEventInit) => {
        const event = new KeyboardEvent('keydown', { cancelable: true, ...init });
        document.dispatchEvent(event);
        return event;
      };
      expect(press({ key: 'S', ctrlKey: true, shiftKey: true }).defaultPrevented).toBe(false);
      expect(editor.showSaveDialog()).toBe(false);
      expect(press({ key: 's', ctrlKey: true }).defaultPrevented).toBe(true);
      expect(editor.showSaveDialog()).toBe(true);
      answerLoad();

      editor.cancelSave();
      editor.onUrlInput('  ');
      expect(press({ key: 's', ctrlKey: true }).defaultPrevented).toBe(true);
      expect(editor.showSaveDialog()).toBe(false);

      TestBed.inject(WorkspaceService).show('environments');
      editor.onUrlInput('https://h/x');
      expect(press({ key: 's', ctrlKey: true }).defaultPrevented).toBe(false);
      expect(editor.showSaveDialog()).toBe(false);
    });
  });

  describe('renaming', () => {
    it('renames the shown saved request in the back end, at any depth, unless the sidebar did', () => {
      start([tab('a'), tab('b')]);
      loadTree([
        collectionDto('root'),
        collectionDto('deep', { parentId: 'root', requests: [requestDto('r1', { collectionId: 'deep' })] }),
      ]);
      open(saved('r1', { collectionId: 'deep' }));
      tabs.renameTab('a', 'Renamed');
      const put = http.expectOne(`${API}/requests/r1`);
      expect(put.request.body).toEqual({ name: 'Renamed' });
      put.flush(requestDto('r1', { name: 'Renamed', collectionId: 'deep' }));
      expect(editor.saveName).toBe('Renamed');

      tabs.renameTab('a', 'Again', true);
      tabs.renameTab('b', 'Other');
      http.expectNone(`${API}/requests/r1`);
      expect(record('b').name).toBe('Other');
    });

    it('renames the stored request of a tab that is not shown, and only that tab', () => {
      start([tab('a'), tab('b', { requestId: 'r2', url: 'https://h/r2', name: 'r2' })]);
      loadTree([], [requestDto('r2')]);
      const shownName = editor.saveName;
      tabs.renameTab('b', 'Renamed');
      const put = http.expectOne(`${API}/requests/r2`);
      expect(put.request.body).toMatchObject({ name: 'Renamed' });
      put.flush(requestDto('r2', { name: 'Renamed' }));
      expect(record('b').name).toBe('Renamed');
      expect(editor.saveName).toBe(shownName);
      expect(record('a').name).toBe('a');
    });

    it('keeps a name given to a tab without URL or request through switches and Ctrl+D', () => {
      start([tab('a'), tab('b')]);
      tabs.renameTab('a', 'Mine');
      tabs.renameTab('b', 'Theirs');
      tabs.switchTab('b');
      expect(editor.saveName).toBe('Theirs');
      tabs.switchTab('a');
      expect(editor.saveName).toBe('Mine');
      tabs.switchTab('b');
      expect(record('a').name).toBe('Mine');
      tabs.switchTab('a');
      const copy = tabs.duplicateTab('a');
      expect(record('a').name).toBe('Mine');
      expect(record(copy).name).toBe('Mine (Copy)');
    });
  });

  describe('inheritance and variables', () => {
    beforeEach(() => {
      start([tab('a')]);
      TestBed.inject(GlobalVariablesService).load().subscribe();
      http.expectOne(`${API}/settings/global-variables`).flush(
        JSON.stringify([
          { key: 'shared', value: 'global', enabled: true },
          { key: 'onlyGlobal', value: 'g', enabled: true },
          { key: 'off', value: 'x', enabled: false },
        ]),
      );
      TestBed.inject(EnvironmentService).load().subscribe();
      http
        .expectOne(`${API}/environments`)
        .flush([{ id: 'e', name: 'Env', isActive: true, variablesJson: JSON.stringify([{ key: 'shared', value: 'env', enabled: true }]) }]);
      loadTree([
        collectionDto('root', {
          variablesJson: JSON.stringify([
            { key: 'shared', value: 'chain', enabled: true },
            { key: 'rootOnly', value: 'r', enabled: true },
          ]),
          authJson: JSON.stringify({ type: 'bearer', token: 't' }),
          headersJson: JSON.stringify([{ key: 'X-Root', value: '1', enabled: true }]),
        }),
        collectionDto('leaf', { parentId: 'root' }),
      ]);
      open(saved('r1', { collectionId: 'leaf', auth: { type: 'basic' } }));
    });

    it('offers each variable once, with the environment winning at the global’s place', () => {
      expect(editor.allVariables().map((v) => [v.key, v.value])).toEqual([
        ['shared', 'env'],
        ['onlyGlobal', 'g'],
        ['rootOnly', 'r'],
      ]);
      editor.toggleCollectionSkip('root');
      expect(editor.allVariables().map((v) => v.key)).not.toContain('rootOnly');
    });

    it('shows the inherited rows and the inherited auth on the badge', () => {
      expect(editor.inheritedRows('headers')).toEqual([{ key: 'X-Root', value: '1' }]);
      expect(editor.inheritedRows('auth')).toEqual([{ key: 'Type', value: 'Bearer' }]);
      expect(editor.tabBadge('auth')).toBe('Bearer \u00b7 inherited');
      editor.onInheritChange({ inheritAuth: false });
      expect(editor.tabBadge('auth')).toBe('Basic');
      expect(editor.isDirty).toBe(true);
    });

    it('counts enabled keyed rows and tags the body type', () => {
      editor.onHeadersChange([
        { key: 'A', value: '', enabled: true },
        { key: 'B', value: '', enabled: true },
        { key: 'C', value: '', enabled: false },
        { key: '', value: '', enabled: true },
      ]);
      editor.setBodyType('urlencoded');
      expect(editor.tabBadge('headers')).toBe(2);
      expect(editor.tabBadge('params')).toBe(0);
      expect(editor.tabBadge('body')).toBe('URL-encoded');
    });
  });

  describe('tokens fetched for another tab', () => {
    const TOKEN = `${API}/auth/oauth2/token`;
    const auth = { type: 'oauth2' as const, tokenUrl: 't', clientId: 'c' };
    const fetchFor = (tabId: string) => TestBed.inject(TokenFetchService).fetch(tabId, record(tabId).auth);

    it('reach the record of the tab that asked and mark it unsaved', () => {
      start([tab('a', { auth, requestId: 'r', url: 'https://h' }), tab('b')], 'b');
      fetchFor('a');
      http.expectOne(TOKEN).flush({ accessToken: 'late' });
      expect(record('a').auth.accessToken).toBe('late');
      expect(record('a').dirty).toBe(true);
      expect(editor.currentTabId).toBe('b');
    });

    it('mark the editor as well when the tab is shown on another section, so the next switch keeps the mark', () => {
      start([tab('a'), tab('b')]);
      open(saved('r', { auth }));
      editor.setActiveTab('headers');
      fetchFor('a');
      http.expectOne(TOKEN).flush({ accessToken: 'late' });
      expect(editor.isDirty).toBe(true);
      tabs.switchTab('b');
      expect(record('a').dirty).toBe(true);
      expect(record('a').auth.accessToken).toBe('late');
    });

    it('light the Save button’s unsaved dot at once while another section is shown', () => {
      start([tab('a')]);
      open(saved('r', { auth }));
      editor.setActiveTab('auth');
      fixture.detectChanges();
      (fixture.nativeElement.querySelector('.ae-fetch') as HTMLButtonElement).click();
      editor.setActiveTab('headers');
      fixture.detectChanges();
      const dot = () => fixture.debugElement.query((d) => d.name === 'app-url-bar').componentInstance.dirty();
      expect(dot()).toBe(false);
      http.expectOne(TOKEN).flush({ accessToken: 'late' });
      fixture.detectChanges();
      expect(record('a').dirty).toBe(true);
      expect(dot()).toBe(true);
    });
  });

  describe('split', () => {
    it.each([
      ['a stored ratio out of range', '{"splitSideBySide":90,"splitStacked":30}', [50, 30]],
      ['a value that is not a number', '{"splitSideBySide":"40"}', [50, 45]],
      ['text that is not JSON', 'nope', [50, 45]],
    ])('reads %s as the default', (_name, stored, expected) => {
      start([tab('a')], 'a', { quillon_layout: stored });
      expect([editor.splitSideBySide(), editor.splitStacked()]).toEqual(expected);
    });

    it('drags within 20…80 to one decimal and stores both ratios, keeping other keys', () => {
      start([tab('a')], 'a', { quillon_layout: '{"sidebarWidth":300}' });
      const split = fixture.nativeElement.querySelector('.re-split') as HTMLElement;
      vi.spyOn(split, 'getBoundingClientRect').mockReturnValue({ left: 100, top: 0, width: 300, height: 600 } as DOMRect);
      fixture.nativeElement.querySelector('.re-divider').dispatchEvent(new MouseEvent('mousedown', { cancelable: true }));
      document.dispatchEvent(new MouseEvent('mousemove', { clientX: 0 }));
      expect(editor.splitSideBySide()).toBe(20);
      document.dispatchEvent(new MouseEvent('mousemove', { clientX: 200 }));
      expect(editor.splitSideBySide()).toBe(33.3);
      document.dispatchEvent(new MouseEvent('mouseup'));
      expect(JSON.parse(storage.getItem('quillon_layout')!)).toEqual({ sidebarWidth: 300, splitSideBySide: 33.3, splitStacked: 45 });
      document.dispatchEvent(new MouseEvent('mousemove', { clientX: 390 }));
      expect(editor.splitSideBySide()).toBe(33.3);
    });

    it('resets only the current layout’s ratio on a double click, and writes nothing over a broken document', () => {
      start([tab('a')], 'a', { quillon_layout: '{"splitSideBySide":60,"splitStacked":70}' });
      editor.resetSplit();
      expect([editor.splitSideBySide(), editor.splitStacked()]).toEqual([50, 70]);
      storage.setItem('quillon_layout', '{broken');
      editor.resetSplit();
      expect(storage.getItem('quillon_layout')).toBe('{broken');
    });
  });
});
