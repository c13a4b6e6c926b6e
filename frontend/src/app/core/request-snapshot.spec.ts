import { SnapshotSource, requestSnapshot } from './request-snapshot';

function source(fields: Partial<SnapshotSource> = {}): SnapshotSource {
  return {
    method: 'GET',
    url: 'https://h/x?a=1',
    headers: [{ id: 'h1', key: 'Accept', value: '*/*', enabled: true }],
    queryParams: [{ id: 'p1', key: 'a', value: '1', enabled: true }],
    body: '',
    bodyType: 'none',
    formDataEntries: [],
    urlencodedPairs: [],
    binaryFileName: '',
    auth: { type: 'none' },
    inheritHeaders: true,
    inheritQueryParams: true,
    inheritAuth: true,
    skippedCollectionIds: [],
    ...fields,
  };
}

describe('requestSnapshot', () => {
  const base = requestSnapshot(source());

  it.each<[string, Partial<SnapshotSource>]>([
    ['rows rebuilt with new ids', { queryParams: [{ id: 'other', key: 'a', value: '1', enabled: true }] }],
    ['rows without ids', { headers: [{ key: 'Accept', value: '*/*', enabled: true }] }],
  ])('ignores %s', (_name, change) => {
    expect(requestSnapshot(source(change))).toBe(base);
  });

  it('compares skipped collections as a set', () => {
    expect(requestSnapshot(source({ skippedCollectionIds: ['b', 'a'] }))).toBe(
      requestSnapshot(source({ skippedCollectionIds: ['a', 'b'] })),
    );
  });

  it('leaves file contents out of form-data entries', () => {
    const entry = { id: '1', key: 'f', value: '', type: 'file' as const, enabled: true, fileName: 'a.txt' };
    const withFile = source({ formDataEntries: [{ ...entry, file: new File(['x'], 'a.txt') }] });
    expect(requestSnapshot(withFile)).toBe(requestSnapshot(source({ formDataEntries: [entry] })));
  });

  it.each<[string, Partial<SnapshotSource>]>([
    ['method', { method: 'POST' }],
    ['URL', { url: 'https://h/y' }],
    ['a disabled row', { queryParams: [{ id: 'p1', key: 'a', value: '1', enabled: false }] }],
    ['a header value', { headers: [{ id: 'h1', key: 'Accept', value: 'text/html', enabled: true }] }],
    ['raw body', { body: '{}' }],
    ['body type', { bodyType: 'raw-json' }],
    ['binary file name', { binaryFileName: 'b.bin' }],
    ['URL-encoded pair', { urlencodedPairs: [{ key: 'k', value: 'v', enabled: true }] }],
    ['form-data file name', { formDataEntries: [{ id: '1', key: 'f', value: '', type: 'file', enabled: true, fileName: 'b' }] }],
    ['auth field', { auth: { type: 'bearer', token: 't' } }],
    ['inherit flag', { inheritAuth: false }],
    ['skipped collection', { skippedCollectionIds: ['c'] }],
  ])('tells a changed %s apart', (_name, change) => {
    expect(requestSnapshot(source(change))).not.toBe(base);
  });

  it('writes its members in a fixed order', () => {
    expect(Object.keys(JSON.parse(base))).toEqual([
      'method',
      'url',
      'headers',
      'queryParams',
      'body',
      'bodyType',
      'formDataEntries',
      'urlencodedPairs',
      'binaryFileName',
      'auth',
      'inheritHeaders',
      'inheritQueryParams',
      'inheritAuth',
      'skippedCollectionIds',
    ]);
    expect(JSON.parse(base).headers).toEqual([{ key: 'Accept', value: '*/*', enabled: true }]);
  });
});
