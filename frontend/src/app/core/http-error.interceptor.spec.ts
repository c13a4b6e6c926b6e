import { HttpClient, provideHttpClient, withInterceptors } from '@angular/common/http';
import { HttpTestingController, provideHttpClientTesting } from '@angular/common/http/testing';
import { TestBed } from '@angular/core/testing';
import { Observable } from 'rxjs';
import { ApiError } from './api-error';
import { httpErrorInterceptor } from './http-error.interceptor';
import { bytesOf } from './testing/fakes';

describe('httpErrorInterceptor', () => {
  let http: HttpClient;
  let backend: HttpTestingController;
  let consoleError: ReturnType<typeof vi.spyOn>;

  beforeEach(() => {
    consoleError = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    TestBed.configureTestingModule({
      providers: [provideHttpClient(withInterceptors([httpErrorInterceptor])), provideHttpClientTesting()],
    });
    http = TestBed.inject(HttpClient);
    backend = TestBed.inject(HttpTestingController);
  });

  afterEach(() => {
    backend.verify();
    vi.restoreAllMocks();
  });

  function fail(flush: (req: ReturnType<HttpTestingController['expectOne']>) => void): ApiError {
    let caught: unknown;
    http.get('/api/x').subscribe({ error: (e) => (caught = e) });
    flush(backend.expectOne('/api/x'));
    expect(caught).toBeInstanceOf(ApiError);
    return caught as ApiError;
  }

  const transport = 'Http failure response for /api/x: 400 Bad Request';
  it.each<[string, string | object | null, string]>([
    ['message and detail', { message: 'M', detail: 'D' }, 'M'],
    ['detail only', { detail: 'D', title: 'T' }, 'D'],
    ['title only', { title: 'T' }, transport],
    ['message null', { message: null, detail: 'D' }, 'D'],
    ['null body', null, transport],
    ['plain text body', 'upstream broke', transport],
    ['an array body', ['x'], transport],
  ])('a body with %s', (_, body, message) => {
    const error = fail((req) => req.flush(body, { status: 400, statusText: 'Bad Request' }));
    expect(error.message).toBe(message);
    expect(error.status).toBe(400);
    expect(error.errorBody).toEqual(body);
    expect(consoleError).toHaveBeenCalledWith(`[HTTP 400] ${message}`);
  });

  it.each<[string, 'text' | 'arraybuffer', string, unknown, string]>([
    ['a JSON error body', 'text', '{"detail":"D"}', { detail: 'D' }, 'D'],
    ['a plain text error body', 'text', 'upstream broke', 'upstream broke', transport],
    ['a JSON error body', 'arraybuffer', '{"detail":"D"}', { detail: 'D' }, 'D'],
    ['a plain text error body', 'arraybuffer', 'upstream broke', 'upstream broke', transport],
  ])('a call read as %s (%s) gets it as a JSON call would', (_, responseType, text, body, message) => {
    let caught: unknown;
    const call: Observable<unknown> = responseType === 'text' ? http.get('/api/x', { responseType }) : http.get('/api/x', { responseType });
    call.subscribe({ error: (e: unknown) => (caught = e) });
    const sent = responseType === 'text' ? text : bytesOf(text);
    backend.expectOne('/api/x').flush(sent, { status: 400, statusText: 'Bad Request' });
    expect((caught as ApiError).errorBody).toEqual(body);
    expect((caught as ApiError).message).toBe(message);
  });

  it('an unreachable service gives status 0 and the transport message', () => {
    const event = new ProgressEvent('error');
    const error = fail((req) => req.error(event, { status: 0, statusText: 'Unknown Error' }));
    expect(error.status).toBe(0);
    expect(error.errorBody).toBe(event);
    expect(error.message).toContain('Http failure response');
    expect(String(consoleError.mock.calls[0][0])).toMatch(/^\[HTTP 0\] /);
  });

  it('lets successful calls pass unchanged and never retries', () => {
    let value: unknown;
    http.get('/api/ok').subscribe((v) => (value = v));
    backend.expectOne('/api/ok').flush({ a: 1 });
    expect(value).toEqual({ a: 1 });
    fail((req) => req.flush({ message: 'once' }, { status: 500, statusText: 'Error' }));
    backend.expectNone('/api/x');
  });
});
