import { provideHttpClient, withInterceptors } from '@angular/common/http';
import { HttpTestingController, provideHttpClientTesting } from '@angular/common/http/testing';
import { TestBed } from '@angular/core/testing';
import { httpErrorInterceptor } from './http-error.interceptor';
import { SavedRequest } from './models';
import { FileSaveService } from './file-save.service';
import { RequestService, fileNameFromContentDisposition } from './request.service';
import { SHELL_BRIDGE, ShellBridge, WINDOW } from './tokens';
import { DownloadRequest } from './wire';
import { answeredAsBytes } from './testing/fakes';

const API = 'http://localhost:5555/api';

function fakeBridge(answer: (cmd: string) => Promise<unknown>) {
  const invoke = vi.fn(answer);
  return { bridge: { invoke } as unknown as ShellBridge, invoke };
}

describe('file names for the save', () => {
  it.each([
    ['attachment; filename="my report.json"', 'my report.json'],
    ['attachment; filename=data.csv; size=3', 'data.csv'],
    ["attachment; filename='quoted.txt'", 'quoted.txt'],
    ['attachment; filename=  spaced.txt  ', 'spaced.txt'],
    ['attachment', 'response'],
    ['', 'response'],
    [null, 'response'],
    ['attachment; filename="../../etc/passwd"', 'passwd'],
    ['attachment; filename="C:\\Windows\\evil.dll"', 'evil.dll'],
    ['attachment; filename=".."', 'response'],
    ['attachment; filename="."', 'response'],
    ['attachment; filename="dir/"', 'response'],
    ['attachment; filename="a\u0001b\u007f.txt"', 'ab.txt'],
  ])('%j gives %j', (header, name) => {
    expect(fileNameFromContentDisposition(header, 'response')).toBe(name);
  });
});

describe('RequestService', () => {
  let service: RequestService;
  let http: HttpTestingController;
  let fetch: ReturnType<typeof vi.fn>;
  let bridge: ShellBridge | null;

  function setUp() {
    fetch = vi.fn();
    TestBed.configureTestingModule({
      providers: [
        provideHttpClient(withInterceptors([httpErrorInterceptor])),
        provideHttpClientTesting(),
        { provide: SHELL_BRIDGE, useFactory: () => bridge },
        {
          provide: WINDOW,
          useFactory: () => ({ fetch }),
        },
      ],
    });
    service = TestBed.inject(RequestService);
    http = TestBed.inject(HttpTestingController);
  }

  beforeEach(() => {
    bridge = null;
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
  });

  afterEach(() => {
    http?.verify();
    vi.restoreAllMocks();
  });

  const payload = { method: 'GET', url: 'http://t' } as DownloadRequest;
  const answer = (status: number, body: BodyInit | null, headers: Record<string, string> = {}) => new Response(body, { status, headers });

  describe('downloadStream', () => {
    it("posts the payload as JSON through fetch and saves the bytes under the header's name and type", async () => {
      const bytes = new Uint8Array([1, 2, 250]);
      const fake = fakeBridge(async (cmd) => (cmd === 'plugin:dialog|save' ? '/home/u/out.bin' : null));
      bridge = fake.bridge;
      setUp();
      fetch.mockResolvedValue(answer(200, bytes, { 'Content-Disposition': 'attachment; filename="out.bin"', 'Content-Type': 'image/png' }));
      await service.downloadStream(payload);
      expect(fetch).toHaveBeenCalledWith(`${API}/proxy/download`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(payload),
      });
      expect(fake.invoke).toHaveBeenNthCalledWith(1, 'plugin:dialog|save', { options: { defaultPath: 'out.bin' } });
      expect(fake.invoke).toHaveBeenNthCalledWith(2, 'plugin:fs|write_file', { path: '/home/u/out.bin', data: btoa('\x01\x02\xfa') });
    });

    it.each([
      ['an empty body', '', 'Download failed (500)'],
      ['a body text', 'target unreachable', 'target unreachable'],
    ])('a 500 answer with %s fails with %j', async (_, body, message) => {
      setUp();
      fetch.mockResolvedValue(answer(500, body));
      await expect(service.downloadStream(payload)).rejects.toThrow(new Error(message));
    });

    it('an answer without Content-Type is saved as application/octet-stream, named by the default', async () => {
      setUp();
      const response = answer(200, new Uint8Array([7]));
      response.headers.delete('Content-Type');
      fetch.mockResolvedValue(response);
      const save = vi.spyOn(TestBed.inject(FileSaveService), 'saveBlobToFile').mockResolvedValue();
      await service.downloadStream(payload, 'fallback');
      const [blob, name] = save.mock.calls[0];
      expect(blob.type).toBe('application/octet-stream');
      expect(name).toBe('fallback');
    });

    it('a name given by the caller stands, whatever the answer says', async () => {
      setUp();
      fetch.mockResolvedValue(answer(200, new Uint8Array([7]), { 'Content-Disposition': 'attachment; filename="bin"' }));
      const save = vi.spyOn(TestBed.inject(FileSaveService), 'saveBlobToFile').mockResolvedValue();
      await service.downloadStream(payload, 'response', 'response.bin');
      expect(save.mock.calls[0][1]).toBe('response.bin');
    });

    it('does not pass the interceptor', async () => {
      setUp();
      fetch.mockRejectedValue(new TypeError('Failed to fetch'));
      await expect(service.downloadStream(payload)).rejects.toThrow('Failed to fetch');
      expect(console.error).not.toHaveBeenCalled();
    });
  });

  describe('send and save', () => {
    beforeEach(() => setUp());

    it('send posts the payload and yields the answer as sent', () => {
      let status = 0;
      service.send({ method: 'GET', url: 'http://t' } as never).subscribe((r) => (status = r.statusCode));
      const req = answeredAsBytes(http.expectOne(`${API}/proxy/send`));
      expect(req.request.method).toBe('POST');
      req.flush({ statusCode: 204 });
      expect(status).toBe(204);
    });

    const request = (fields: Partial<SavedRequest>): SavedRequest =>
      ({
        id: '',
        name: 'N',
        method: 'GET',
        url: 'u',
        headers: [],
        queryParams: [],
        body: '',
        bodyType: 'none',
        auth: { type: 'none' },
        ...fields,
      }) as SavedRequest;

    it.each<[string, Partial<SavedRequest>, string, string]>([
      ['an empty id posts a new request', {}, 'POST', `${API}/requests`],
      ['an id updates in place', { id: 'q1', collectionId: 'c1' }, 'PUT', `${API}/requests/q1`],
    ])('save: %s', (_, fields, method, url) => {
      let saved: SavedRequest | undefined;
      service.save(request(fields)).subscribe((r) => (saved = r));
      const req = http.expectOne(url);
      expect(req.request.method).toBe(method);
      expect(req.request.body).toMatchObject({
        collectionId: fields.collectionId ?? null,
        inheritHeaders: false,
        inheritQueryParams: false,
        inheritAuth: false,
        skippedCollectionIdsJson: '[]',
      });
      req.flush({ id: 'new', name: 'N', method: 'GET', url: 'u', headersJson: '[]' });
      expect(saved).toMatchObject({ id: 'new', inheritHeaders: true, auth: { type: 'none' } });
    });
  });
});
