import { Collection, SavedRequest } from '../../core/models';
import {
  allCollectionsDocument,
  collectionDocument,
  countImportRequests,
  exportFileName,
  exportText,
  importedCollectionEntries,
  importedCollectionName,
  importedLooseEntries,
  importedRequest,
  importedRequestEntries,
  importedSettings,
} from './collection-file';

const request: SavedRequest = {
  id: 'r1',
  name: 'List',
  method: 'POST',
  url: 'http://h/x',
  headers: [{ id: 'h1', key: 'A', value: '1', enabled: true }],
  queryParams: [],
  body: '{}',
  bodyType: 'raw-json',
  auth: { type: 'bearer', bearerToken: 't' } as SavedRequest['auth'],
  collectionId: 'c1',
  inheritHeaders: true,
  inheritQueryParams: false,
  inheritAuth: false,
  skippedCollectionIds: ['p'],
  createdAt: '2026-01-01T00:00:00Z',
  updatedAt: '2026-01-02T00:00:00Z',
};

const collection = (children: Collection[] = []): Collection => ({
  id: 'c1',
  name: 'API',
  parentId: 'p',
  children,
  requests: [request],
  headers: [],
  queryParams: [{ id: 'q', key: 'k', value: 'v', enabled: false }],
  auth: { type: 'none' },
  variables: [],
  inheritHeaders: true,
  inheritQueryParams: true,
  inheritAuth: false,
  inheritVariables: true,
  createdAt: 'x',
});

describe('export', () => {
  it('writes the one-collection form in its key order, without ids, times or skipped ids', () => {
    const text = exportText(collectionDocument(collection([{ ...collection(), id: 'c2', name: 'Sub', requests: [] }])));
    expect(text.endsWith('\n')).toBe(false);
    expect(text.split('\n')[1]).toBe('  "version": 2,');
    const doc = JSON.parse(text);
    expect(Object.keys(doc)).toEqual(['version', 'type', 'name', 'settings', 'inheritance', 'requests', 'collections']);
    expect(Object.keys(doc.settings)).toEqual(['headers', 'queryParams', 'auth', 'variables']);
    expect(doc.inheritance).toEqual({ inheritHeaders: true, inheritQueryParams: true, inheritAuth: false, inheritVariables: true });
    expect(Object.keys(doc.requests[0])).toEqual([
      'name',
      'method',
      'url',
      'headers',
      'queryParams',
      'body',
      'bodyType',
      'auth',
      'inheritHeaders',
      'inheritQueryParams',
      'inheritAuth',
    ]);
    expect(doc.requests[0].headers).toEqual([{ id: 'h1', key: 'A', value: '1', enabled: true }]);
    expect(doc.collections[0].name).toBe('Sub');
    expect(text).not.toMatch(/"id": "(r1|c1|c2)"|createdAt|updatedAt|collectionId|skippedCollectionIds|parentId/);
  });

  it('writes everything: collections, then loose requests without their flags', () => {
    const doc = JSON.parse(exportText(allCollectionsDocument([collection()], [{ ...request, collectionId: null }])));
    expect(Object.keys(doc)).toEqual(['version', 'type', 'collections', 'looseRequests']);
    expect(doc.type).toBe('collections');
    expect(Object.keys(doc.looseRequests[0])).toEqual(['name', 'method', 'url', 'headers', 'queryParams', 'body', 'bodyType', 'auth']);
  });

  it('an empty workspace gives two empty lists', () => {
    expect(exportText(allCollectionsDocument([], []))).toBe(
      '{\n  "version": 2,\n  "type": "collections",\n  "collections": [],\n  "looseRequests": []\n}',
    );
  });

  it.each<[string, string]>([
    ['API v2', 'API v2.json'],
    ['a/b', 'a_b.json'],
    ['../../etc/passwd', '____etc_passwd.json'],
    ['..', '_.json'],
    ['', 'collection.json'],
    ['tab\there\u0000', 'tab_here_.json'],
    ['C:\\x', 'C:_x.json'],
    ['v1.2', 'v1.2.json'],
  ])('file name of %j is %j', (name, file) => {
    expect(exportFileName(name)).toBe(file);
  });
});

describe('import readers', () => {
  const NOW = '2026-03-01T00:00:00.000Z';

  it.each<[string, unknown]>([
    ['an array', []],
    ['a number', 5],
    ['null', null],
    ['a collections field that is no list', { collections: 'x' }],
    ['a null collection entry', { collections: [null] }],
  ])('refuses %s before anything is created', (_, doc) => {
    expect(() => importedCollectionEntries(doc)).toThrow(TypeError);
  });

  it.each<[string, unknown, string[]]>([
    ['type collection: the document itself', { type: 'collection', name: 'One', collections: [{ name: 'Sub' }] }, ['One']],
    ['type collections', { type: 'collections', collections: [{ name: 'A' }, { name: 'B' }] }, ['A', 'B']],
    ['no type', { collections: [{ name: 'A' }] }, ['A']],
    ['an unknown type and no list', { type: 'other' }, []],
  ])('collections to import, %s', (_, doc, names) => {
    expect(importedCollectionEntries(doc).map((e) => e['name'])).toEqual(names);
  });

  it('reads loose requests whatever the type', () => {
    expect(importedLooseEntries({ type: 'collection', name: 'x', looseRequests: [{ name: 'L' }] })).toHaveLength(1);
    expect(importedLooseEntries({})).toEqual([]);
  });

  it.each<[string, unknown, string]>([
    ['a name', 'Team', 'Team'],
    ['no name', undefined, 'Imported Collection'],
    ['an empty name', '', 'Imported Collection'],
    ['a name of another kind', 42, 'Imported Collection'],
  ])('collection entry with %s is created as %j', (_, name, expected) => {
    expect(importedCollectionName({ name })).toBe(expected);
  });

  it('a request entry takes the defaults for absent and null fields', () => {
    const created = importedRequest({ name: null, method: undefined }, 'c9', NOW);
    expect(created).toMatchObject({
      name: 'Imported Request',
      method: 'GET',
      url: '',
      headers: [],
      queryParams: [],
      body: '',
      bodyType: 'none',
      auth: { type: 'none' },
      collectionId: 'c9',
      inheritHeaders: true,
      inheritQueryParams: true,
      inheritAuth: true,
      createdAt: NOW,
      updatedAt: NOW,
    });
    expect(created.id).not.toBe('');
  });

  it('keeps the flags of a collection request and makes loose ones inherit nothing', () => {
    expect(importedRequest({ inheritAuth: false }, 'c', NOW)).toMatchObject({ inheritAuth: false, inheritHeaders: true });
    const loose = importedRequest({ inheritAuth: true }, null, NOW);
    expect(loose).toMatchObject({ id: '', inheritHeaders: false, inheritQueryParams: false, inheritAuth: false });
    expect('collectionId' in loose).toBe(false);
  });

  it('passes values on as they stand, an unknown method included', () => {
    expect(importedRequest({ method: 'PROPFIND', bodyType: 'raw-text', body: 'x' }, 'c', NOW)).toMatchObject({
      method: 'PROPFIND',
      bodyType: 'raw-text',
      body: 'x',
    });
  });

  it('keeps only rows the app can read, giving an id to those without one', () => {
    const created = importedRequest(
      {
        headers: [
          null,
          { id: 'keep', key: 'A', value: '1', enabled: true },
          { key: 'B', value: '2', enabled: false },
          { key: 'C', value: 3, enabled: true },
          { key: 'D', value: '4' },
          'text',
        ],
      },
      'c',
      NOW,
    );
    expect(created.headers.map((h) => h.key)).toEqual(['A', 'B']);
    expect(created.headers[0].id).toBe('keep');
    expect(typeof created.headers[1].id).toBe('string');
  });

  it.each<[unknown, string]>([
    [{ type: 'basic', username: 'u' }, 'basic'],
    [{ username: 'u' }, 'none'],
    ['bearer', 'none'],
    [[], 'none'],
  ])('auth %j is read as type %j', (auth, type) => {
    expect(importedRequest({ auth }, 'c', NOW).auth.type).toBe(type);
  });

  it.each<[string, Record<string, unknown>]>([
    ['a request list of another kind', { requests: {} }],
    ['a null request entry', { requests: [null] }],
  ])('stops on %s', (_, entry) => {
    expect(() => importedRequestEntries(entry)).toThrow(TypeError);
  });

  describe('settings', () => {
    const created = collection();

    it('without settings the inheritance block is not read', () => {
      expect(importedSettings({ inheritance: { inheritAuth: false } }, created)).toBeNull();
    });

    it('fills absent settings and flags with the defaults', () => {
      const record = importedSettings(
        { settings: { headers: [{ key: 'A', value: '1', enabled: true }] }, inheritance: { inheritAuth: false } },
        created,
      )!;
      expect(record).toMatchObject({
        id: 'c1',
        queryParams: [],
        variables: [],
        auth: { type: 'none' },
        inheritHeaders: true,
        inheritQueryParams: true,
        inheritAuth: false,
        inheritVariables: true,
      });
      expect(record.headers.map((h) => h.key)).toEqual(['A']);
    });
  });

  it('counts every request the file would create, at any depth', () => {
    const doc = {
      collections: [{ requests: [{}, {}], collections: [{ requests: [{}] }, 'bad'] }, null],
      looseRequests: [{}, {}],
    };
    expect(countImportRequests(doc)).toBe(5);
    expect(countImportRequests({ type: 'collection', requests: [{}], collections: [{ requests: [{}] }] })).toBe(2);
  });
});
