import { KeyValuePair } from './models';
import { buildUrlWithParams, ensureUrlScheme, parseQueryParams } from './url-helpers';

const kv = (key: string, value = '', id?: string, enabled = true): KeyValuePair => ({ id, key, value, enabled });
const pairs = (rows: KeyValuePair[]) => rows.map((r) => [r.key, r.value]);

describe('parseQueryParams', () => {
  it.each([
    ['no question mark', '/a', []],
    ['empty query', '/a?', []],
    [
      'empty pieces dropped',
      '/a?b=1&&c',
      [
        ['b', '1'],
        ['c', ''],
      ],
    ],
    ['percent-decoded', '/?v=a%20b', [['v', 'a b']]],
    ['plus stays a plus', '/?v=a+b', [['v', 'a+b']]],
    ['malformed escape kept undecoded', '/?q=%E0%A4%A', [['q', '%E0%A4%A']]],
    ['the fragment is no part of the query', '/?a=1#frag', [['a', '1']]],
    ['a question mark in the fragment starts no query', '/p#x?a=1', []],
    ['split at the first equals sign', '/?a=b=c', [['a', 'b=c']]],
    ['only the first question mark splits', '/?a=1?b=2', [['a', '1?b=2']]],
  ])('%s', (_name, url, expected) => {
    expect(pairs(parseQueryParams(url))).toEqual(expected);
  });

  it('keeps the id of an existing row with the same key and drops vanished keys', () => {
    const rows = parseQueryParams('/?a=2', [kv('a', '1', 'x'), kv('b', '', 'y')]);
    expect(rows).toEqual([{ id: 'x', key: 'a', value: '2', enabled: true }]);
  });

  it('brings a disabled row back enabled', () => {
    expect(parseQueryParams('/?a=1', [kv('a', '1', 'x', false)])[0]).toMatchObject({ id: 'x', enabled: true });
  });

  it('gives a key typed once the id of the last row that holds it', () => {
    expect(parseQueryParams('/?a=1', [kv('a', '1', 'x'), kv('a', '2', 'y')])[0].id).toBe('y');
  });

  it('gives new keys fresh UUIDs', () => {
    const [row] = parseQueryParams('/?n=1');
    expect(row.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  });

  it('keeps repeated keys distinct and stable across re-parses', () => {
    const first = parseQueryParams('/?a=1&a=2');
    expect(new Set(first.map((r) => r.id)).size).toBe(2);
    const again = parseQueryParams('/?a=1&a=2', first);
    expect(again.map((r) => r.id)).toEqual(first.map((r) => r.id));
    const grown = parseQueryParams('/?a=1&a=2&a=3', again);
    expect(grown.slice(0, 2).map((r) => r.id)).toEqual(first.map((r) => r.id));
    expect(new Set(grown.map((r) => r.id)).size).toBe(3);
  });

  it('never hands one id to two rows, even when existing rows share one', () => {
    const rows = parseQueryParams('/?a=1&b=2', [kv('a', '', 'kv-1'), kv('b', '', 'kv-1')]);
    expect(rows[0].id).toBe('kv-1');
    expect(rows[1].id).not.toBe('kv-1');
  });
});

describe('buildUrlWithParams', () => {
  it.each([
    ['no rows drops the query', '/p?old=1', [], '/p'],
    ['blank keys are left out', '/p', [kv('  ', 'x')], '/p'],
    ['keys and values encoded', '/p', [kv('a b', 'x&y')], '/p?a%20b=x%26y'],
    ['rows joined in order', '/p?z=9', [kv('a', '1'), kv('b', '2')], '/p?a=1&b=2'],
    ['disabled rows are the caller’s choice', '/p', [kv('a', '1', undefined, false)], '/p?a=1'],
    ['keys are written untrimmed', '/p', [kv(' a ', '1')], '/p?%20a%20=1'],
    ['a lone surrogate is written as it is', '/p', [kv('k', '\ud800')], '/p?k=\ud800'],
    ['the fragment stays at the end', '/p?old=1#sec', [kv('a', '1')], '/p?a=1#sec'],
    ['the fragment stays without rows', '/p?old=1#sec', [], '/p#sec'],
  ])('%s', (_name, url, rows, expected) => {
    expect(buildUrlWithParams(url, rows)).toBe(expected);
  });

  it('round-trips with parseQueryParams', () => {
    const url = buildUrlWithParams('https://h/x', [kv('q', 'a b&c'), kv('n', '')]);
    expect(pairs(parseQueryParams(url))).toEqual([
      ['q', 'a b&c'],
      ['n', ''],
    ]);
  });
});

describe('ensureUrlScheme', () => {
  it.each([
    ['', ''],
    ['http://h/x', 'http://h/x'],
    ['https://h/x', 'https://h/x'],
    ['HTTP://h/x', 'HTTP://h/x'],
    ['Https://h', 'Https://h'],
    ['{{base}}/users', '{{base}}/users'],
    ['/relative', '/relative'],
    ['localhost:3000/api', 'http://localhost:3000/api'],
    ['LOCALHOST/x', 'http://LOCALHOST/x'],
    ['127.0.0.1', 'http://127.0.0.1'],
    ['0.0.0.0:8080', 'http://0.0.0.0:8080'],
    ['example.com/x', 'https://example.com/x'],
    ['localhost.example.com', 'https://localhost.example.com'],
    ['?q=1', 'https://?q=1'],
    ['ftp://h/x', 'ftp://h/x'],
    ['ws://h', 'ws://h'],
    ['svn+ssh://h/r', 'svn+ssh://h/r'],
  ])('%j becomes %j', (input, expected) => {
    expect(ensureUrlScheme(input)).toBe(expected);
  });
});
