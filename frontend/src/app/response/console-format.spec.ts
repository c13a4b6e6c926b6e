import {
  CREDENTIAL_MASK,
  consoleStatusClass,
  filterConsoleEntries,
  formatConsoleSize,
  formatConsoleTime,
  maskCredentialHeaders,
  networkInfo,
} from './console-format';

describe('maskCredentialHeaders', () => {
  const headers = { Authorization: 'Bearer x', 'x-api-key': 'k1', Accept: '*/*' };

  it.each([
    ['no auth', undefined, { Authorization: CREDENTIAL_MASK, 'x-api-key': 'k1', Accept: '*/*' }],
    ['bearer', { type: 'bearer' }, { Authorization: CREDENTIAL_MASK, 'x-api-key': 'k1', Accept: '*/*' }],
    [
      'api key header in other letter case',
      { type: 'apikey', addTo: 'header', key: 'X-API-Key' },
      { Authorization: CREDENTIAL_MASK, 'x-api-key': CREDENTIAL_MASK, Accept: '*/*' },
    ],
    [
      'api key without addTo counts as a header',
      { type: 'apikey', key: 'x-api-key' },
      { Authorization: CREDENTIAL_MASK, 'x-api-key': CREDENTIAL_MASK, Accept: '*/*' },
    ],
    [
      'api key in the query',
      { type: 'apikey', addTo: 'query', key: 'x-api-key' },
      { Authorization: CREDENTIAL_MASK, 'x-api-key': 'k1', Accept: '*/*' },
    ],
    [
      'api key with an empty key',
      { type: 'apikey', addTo: 'header', key: '' },
      { Authorization: CREDENTIAL_MASK, 'x-api-key': 'k1', Accept: '*/*' },
    ],
  ])('%s', (_name, auth, expected) => {
    expect(maskCredentialHeaders(headers, auth)).toEqual(expected);
    expect(headers.Authorization).toBe('Bearer x');
  });

  it('masks every spelling of authorization and keeps the order of names', () => {
    const result = maskCredentialHeaders({ b: '1', authorization: 'x', AUTHORIZATION: 'y' }, undefined);
    expect(Object.entries(result)).toEqual([
      ['b', '1'],
      ['authorization', CREDENTIAL_MASK],
      ['AUTHORIZATION', CREDENTIAL_MASK],
    ]);
  });
});

describe('networkInfo', () => {
  it.each([
    ['https://example.com/x', undefined, 'HTTPS', 'example.com', 'HTTP/1.1'],
    ['http://127.0.0.1:8080/get', '1.1', 'HTTP', '127.0.0.1:8080', 'HTTP/1.1'],
    ['https://example.com:443/', '2', 'HTTPS', 'example.com', 'HTTP/2'],
    ['http://example.com:80/', '2.0', 'HTTP', 'example.com', 'HTTP/2'],
    ['https://h:8443', '3', 'HTTPS', 'h:8443', 'HTTP/3'],
    ['https://h', '3.0', 'HTTPS', 'h', 'HTTP/3'],
    ['https://h', '1.0', 'HTTPS', 'h', 'HTTP/1.0'],
    ['http://[::1]:5555/a', '1.1', 'HTTP', '[::1]:5555', 'HTTP/1.1'],
    ['not a url', undefined, '?', 'not a url', '?'],
    ['{{base}}/x', '2', '?', '{{base}}/x', 'HTTP/2'],
  ])('%s over %s', (url, httpVersion, protocol, host, version) => {
    expect(networkInfo({ url, httpVersion })).toEqual({ protocol, host, httpVersion: version });
  });
});

describe('consoleStatusClass', () => {
  it.each([
    [0, 'ce-status ce-status-cancel'],
    [101, 'ce-status ce-status-cancel'],
    [200, 'ce-status ce-status-2xx'],
    [301, 'ce-status ce-status-3xx'],
    [404, 'ce-status ce-status-4xx'],
    [503, 'ce-status ce-status-5xx'],
  ])('%i', (code, cls) => {
    expect(consoleStatusClass(code)).toBe(cls);
  });
});

describe('formatConsoleSize', () => {
  it.each([
    [0, '0 B'],
    [1, '1 B'],
    [1023, '1023 B'],
    [1536, '1.5 KB'],
    [1048576, '1.00 MB'],
    [1572864, '1.50 MB'],
  ])('%i', (bytes, text) => {
    expect(formatConsoleSize(bytes)).toBe(text);
  });
});

describe('formatConsoleTime', () => {
  it('gives the local time of day with seconds, and nothing for a bad timestamp', () => {
    const date = new Date(2024, 0, 2, 3, 4, 5);
    expect(formatConsoleTime(date.toISOString())).toBe(
      date.toLocaleTimeString(undefined, { hour: '2-digit', minute: '2-digit', second: '2-digit' }),
    );
    expect(formatConsoleTime('yesterday-ish')).toBe('');
  });
});

describe('filterConsoleEntries', () => {
  const entries = [
    { id: '1', method: 'POST', url: 'http://a/b' },
    { id: '2', method: 'GET', url: 'http://a/Posts' },
    { id: '3', method: 'GET', url: 'http://a/c' },
  ];
  it.each([
    ['', ['1', '2', '3']],
    ['   ', ['1', '2', '3']],
    ['post', ['1', '2']],
    [' POST ', ['1', '2']],
    ['/c', ['3']],
    ['zzz', []],
  ])('%j', (text, ids) => {
    expect(filterConsoleEntries(entries, text).map((e) => e.id)).toEqual(ids);
  });
});
