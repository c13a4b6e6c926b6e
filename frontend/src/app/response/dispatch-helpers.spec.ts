import { ApiError } from '../core/api-error';
import { AuthConfig, EffectiveSettings, KeyValuePair } from '../core/models';
import { DispatchRequestState, buildHeaderObject, downloadTypeFor, failureResponse, prepareRequest } from './dispatch-helpers';

const row = (key: string, value: string, enabled = true): KeyValuePair => ({ key, value, enabled });
const vars: Record<string, string> = { host: 'api.test', token: 'abc', name: 'X-Name' };
const sub = (text: string) => text.replace(/\{\{(\w+)\}\}/g, (m, n: string) => vars[n] ?? m);

function state(overrides: Partial<DispatchRequestState> = {}): DispatchRequestState {
  return {
    method: 'GET',
    url: 'https://{{host}}/items',
    headers: [],
    queryParams: [],
    auth: { type: 'none' },
    inheritHeaders: true,
    inheritQueryParams: true,
    inheritAuth: true,
    skippedCollectionIds: [],
    ...overrides,
  };
}

function effective(overrides: Partial<EffectiveSettings> = {}): EffectiveSettings {
  return { headers: [], queryParams: [], auth: { type: 'none' }, variables: [], ...overrides };
}

describe('prepareRequest: headers', () => {
  it.each([
    ['own rows only', null, [row('A', '1')], true, { A: '1' }],
    ['own wins over inherited', effective({ headers: [row('A', 'inherited')] }), [row('A', 'own')], true, { A: 'own' }],
    ['names differing in case are both sent', null, [row('Accept', 'a'), row('accept', 'b')], true, { Accept: 'a', accept: 'b' }],
    [
      // the deepest collection's rows come first, so the row nearer the root is sent
      'of two inherited rows the later one wins',
      effective({ headers: [row('X', 'deep'), row('X', 'root')] }),
      [],
      true,
      { X: 'root' },
    ],
    ['inheritance off', effective({ headers: [row('I', '1')] }), [row('A', '1')], false, { A: '1' }],
    ['disabled and unnamed rows stay out', null, [row('A', '1', false), row('', 'x'), row('B', '2')], true, { B: '2' }],
    ['disabled inherited rows stay out', effective({ headers: [row('I', '1', false), row('J', '2')] }), [], true, { J: '2' }],
    ['keys and values are substituted', null, [row('{{name}}', 'Bearer {{token}} {{nope}}')], true, { 'X-Name': 'Bearer abc {{nope}}' }],
  ])('%s', (_name, eff, own, inherit, expected) => {
    expect(prepareRequest(state({ headers: own, inheritHeaders: inherit }), eff, sub).headers).toEqual(expected);
  });

  it('keeps the order of first appearance', () => {
    expect(Object.keys(buildHeaderObject([row('b', '1'), row('a', '2'), row('b', '3')], sub))).toEqual(['b', 'a']);
  });
});

describe('prepareRequest: URL and query', () => {
  it.each([
    ['typed query replaced by the rows', 'https://h/p?old=1', [row('a', '1')], null, true, 'https://h/p?a=1'],
    ['a disabled row is not sent', 'https://h/p?a=1&b=2', [row('a', '1', false), row('b', '2')], null, true, 'https://h/p?b=2'],
    ['no enabled rows, no query', 'https://h/p?a=1', [row('a', '1', false)], null, true, 'https://h/p'],
    ['substituted and encoded', 'https://{{host}}/p', [row('q', '{{token}} &')], null, true, 'https://api.test/p?q=abc%20%26'],
    [
      'inherited first, repeats stay separate',
      'https://h/p',
      [row('a', 'own')],
      effective({ queryParams: [row('a', 'inh'), row('z', '1', false)] }),
      true,
      'https://h/p?a=inh&a=own',
    ],
    ['inheritance off', 'https://h/p', [], effective({ queryParams: [row('i', '1')] }), false, 'https://h/p'],
    ['a fragment is never sent', 'https://h/p?frag=1#section', [row('frag', '1')], null, true, 'https://h/p?frag=1'],
    ['a fragment without a query is never sent', 'https://h/p#top', [], null, true, 'https://h/p'],
  ])('%s', (_name, url, params, eff, inherit, expected) => {
    expect(prepareRequest(state({ url, queryParams: params, inheritQueryParams: inherit }), eff, sub).url).toBe(expected);
  });
});

describe('prepareRequest: auth', () => {
  const own: AuthConfig = { type: 'basic', username: 'u', password: 'p' };
  const bearer: AuthConfig = { type: 'bearer', token: '{{token}}' };
  it.each([
    ['inherited bearer replaces own basic', true, effective({ auth: bearer }), { type: 'bearer', token: 'abc' }],
    ['inheritance off keeps own', false, effective({ auth: bearer }), own],
    ['inherited none keeps own', true, effective(), own],
    ['no collection keeps own', true, null, own],
  ])('%s', (_name, inherit, eff, expected) => {
    const result = prepareRequest(state({ auth: own, inheritAuth: inherit }), eff, sub);
    expect(result.auth).toEqual(expected);
    expect(bearer.token).toBe('{{token}}');
  });
});

describe('failureResponse', () => {
  const now = new Date('2024-05-06T07:08:09.000Z');
  it.each([
    ['detail wins over title', new ApiError('m', 500, { title: 'T', detail: 'D' }), 500, 'Internal Server Error', 'D'],
    ['title without detail', new ApiError('m', 400, { title: 'T' }), 400, 'Bad Request', 'T'],
    ['message only', new ApiError('boom', 502, { message: 'boom' }), 502, 'Bad Gateway', 'boom'],
    ['status missing from the table', new ApiError('x', 599, {}), 599, 'HTTP 599', 'x'],
    ['unreachable service', new ApiError('Http failure response', 0, new ProgressEvent('error')), 0, 'Error', 'Http failure response'],
    ['unreadable body file', new ProgressEvent('error'), 0, 'Error', 'Failed to send request'],
    ['plain error', new Error('no luck'), 0, 'Error', 'no luck'],
    ['nothing at all', undefined, 0, 'Error', 'Failed to send request'],
  ])('%s', (_name, error, status, statusText, body) => {
    expect(failureResponse(error, now)).toEqual({
      statusCode: status,
      statusText,
      headers: {},
      body,
      durationMs: 0,
      sizeBytes: 0,
      timestamp: '2024-05-06T07:08:09.000Z',
    });
  });
});

describe('downloadTypeFor', () => {
  it.each([
    ['application/json; charset=utf-8', 'application/json', 'json'],
    ['application/problem+json', 'application/json', 'json'],
    ['text/html; charset=utf-8', 'text/html', 'html'],
    ['text/HTML', 'text/plain', 'txt'],
    ['application/xml', 'application/xml', 'xml'],
    ['text/xml', 'application/xml', 'xml'],
    ['image/svg+xml', 'application/xml', 'xml'],
    ['text/csv', 'text/csv', 'csv'],
    ['image/png', 'text/plain', 'txt'],
    ['', 'text/plain', 'txt'],
  ])('%j', (contentType, mime, extension) => {
    expect(downloadTypeFor(contentType)).toEqual({ mime, extension });
  });
});
