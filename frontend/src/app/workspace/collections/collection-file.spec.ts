import { Collection, SavedRequest } from '../../core/models';
import {
  allCollectionsDocument,
  collectionDocument,
  countImportRequests,
  entryLabel,
  exportFileName,
  exportText,
  importedCollectionEntries,
  importedCollectionName,
  importedLooseEntries,
  importedRequest,
  importedRequestEntries,
  importedSettings,
  importDoneText,
  importFailedText,
  newImportTally,
  parseImportText,
  type ImportTally,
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

  it.each<[string, unknown]>([
    ["another tool's export", { info: { name: 'x' }, item: [] }],
    ['an unknown type and none of our lists', { type: 'other' }],
    ['an empty object', {}],
  ])('refuses %s as no collection file of ours, for collections and loose requests alike', (_, doc) => {
    const foreign = 'this is not a Quillon collection file (it has neither "collections" nor "looseRequests")';
    expect(() => importedCollectionEntries(doc)).toThrow(foreign);
    expect(() => importedLooseEntries(doc)).toThrow(foreign);
  });

  it.each<[string, unknown, string]>([
    ['a null collection', { collections: [{}, null] }, 'collection 2 is not an object'],
    ['a loose request of another kind', { looseRequests: ['x'] }, 'loose request 1 is not an object'],
  ])('names the entry that is wrong by its place: %s', (_, doc, message) => {
    expect(() => [importedCollectionEntries(doc), importedLooseEntries(doc)]).toThrow(message);
  });

  it('says what text that is no JSON is', () => {
    expect(() => parseImportText('abc')).toThrow(/^the file is not JSON \(.+\)$/);
    expect(parseImportText('{"collections":[]}')).toEqual({ collections: [] });
  });

  it.each<[string, unknown, string[]]>([
    ['type collection: the document itself', { type: 'collection', name: 'One', collections: [{ name: 'Sub' }] }, ['One']],
    ['type collections', { type: 'collections', collections: [{ name: 'A' }, { name: 'B' }] }, ['A', 'B']],
    ['no type', { collections: [{ name: 'A' }] }, ['A']],
    ['only loose requests', { looseRequests: [] }, []],
    ['type collection without lists', { type: 'collection', name: 'Big', requests: [] }, ['Big']],
  ])('collections to import, %s', (_, doc, names) => {
    expect(importedCollectionEntries(doc).map((e) => e['name'])).toEqual(names);
  });

  it('reads loose requests whatever the type', () => {
    expect(importedLooseEntries({ type: 'collection', name: 'x', looseRequests: [{ name: 'L' }] })).toHaveLength(1);
    expect(importedLooseEntries({ collections: [] })).toEqual([]);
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

  it('keeps every object row with a text key as the table shows it, and counts the rows it drops', () => {
    const tally = newImportTally();
    const created = importedRequest(
      {
        headers: [
          null,
          { id: 'keep', key: 'A', value: '1', enabled: true },
          { key: 'B', value: '2', enabled: false },
          { key: 'C', value: 3, enabled: true },
          { key: 'D', value: '4' },
          { key: 'E', value: false, enabled: true },
          { key: 'F' },
          { key: 7, value: 'x', enabled: true },
          { value: 'no key' },
          'text',
        ],
        queryParams: [{ key: 'q', value: 1.5, enabled: 'yes' }, []],
      },
      'c',
      NOW,
      tally,
    );
    expect(created.headers.map(({ key, value, enabled }) => [key, value, enabled])).toEqual([
      ['A', '1', true],
      ['B', '2', false],
      ['C', '3', true],
      ['D', '4', false],
      ['E', 'false', true],
      ['F', '', false],
    ]);
    expect(created.headers[0].id).toBe('keep');
    expect(new Set(created.headers.map((h) => typeof h.id))).toEqual(new Set(['string']));
    // "yes" is neither true nor false: the row comes in off, and the status line says so
    expect(created.queryParams.map(({ key, value, enabled }) => [key, value, enabled])).toEqual([['q', '1.5', false]]);
    expect(tally.droppedRows).toBe(5);
    expect(tally.unclearRows).toBe(1);
  });

  it.each<[string, unknown, boolean, number]>([
    ['JSON true', true, true, 0],
    ['JSON false', false, false, 0],
    ['the text "true"', 'true', true, 0],
    ['the text "false"', 'false', false, 0],
    ['absent', undefined, false, 0],
    ['the number 1', 1, false, 1],
    ['the number 0', 0, false, 1],
    ['the text "yes"', 'yes', false, 1],
    ['the text "False"', 'False', false, 1],
    ['null', null, false, 1],
  ])('enabled written as %s', (_, enabled, on, reported) => {
    const tally = newImportTally();
    const [row] = importedRequest({ headers: [{ key: 'k', value: 'v', enabled }] }, 'c', NOW, tally).headers;
    expect(row.enabled).toBe(on);
    expect(tally.unclearRows).toBe(reported);
  });

  it('an exported row that import used to drop comes back the same', () => {
    const row = { id: 'r', key: 'n', value: '', enabled: false };
    const { enabled: _enabled, ...withoutFlag } = row;
    const [back] = importedRequest({ headers: [withoutFlag] }, 'c', NOW).headers;
    expect(back).toEqual(row);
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

  it('counts the rows that collection settings drop', () => {
    const tally = newImportTally();
    const record = importedSettings(
      { settings: { headers: [null], variables: [{ key: 'v', value: 2 }, { key: null }] } },
      collection(),
      tally,
    )!;
    expect(record.variables.map((v) => [v.key, v.value, v.enabled])).toEqual([['v', '2', false]]);
    expect(tally.droppedRows).toBe(2);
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

describe('import status line', () => {
  const tally = (collections: number, requests: number, droppedRows = 0, unclearRows = 0): ImportTally => ({
    collections,
    requests,
    droppedRows,
    unclearRows,
  });

  it.each<[ImportTally, string]>([
    [tally(2, 3), 'Imported 2 collections and 3 requests'],
    [tally(1, 1), 'Imported 1 collection and 1 request'],
    [tally(0, 0), 'Imported 0 collections and 0 requests'],
    [tally(1, 2, 1), 'Imported 1 collection and 2 requests; 1 table row left out (not an object or no text key)'],
    [tally(1, 2, 4), 'Imported 1 collection and 2 requests; 4 table rows left out (not an object or no text key)'],
    [tally(1, 2, 0, 1), 'Imported 1 collection and 2 requests; 1 table row imported off (enabled neither true nor false)'],
    [
      tally(1, 2, 2, 3),
      'Imported 1 collection and 2 requests; 2 table rows left out (not an object or no text key); 3 table rows imported off (enabled neither true nor false)',
    ],
  ])('done: %j reads %j', (t, text) => {
    expect(importDoneText(t)).toBe(text);
  });

  it.each<[string | null, string, ImportTally, string]>([
    [null, 'the file is not JSON (bad)', tally(0, 0), 'Import failed: the file is not JSON (bad). Nothing was imported.'],
    [
      'request 3 in collection "First"',
      'name must be a string.',
      tally(1, 2),
      'Import failed at request 3 in collection "First": name must be a string. What was imported before it stays: 1 collection and 2 requests.',
    ],
    [
      'loose request "L"',
      'Service unavailable',
      tally(2, 1),
      'Import failed at loose request "L": Service unavailable. What was imported before it stays: 2 collections and 1 request.',
    ],
  ])('failed at %j with %j', (at, reason, t, text) => {
    expect(importFailedText(at, reason, t)).toBe(text);
  });

  it.each<[Record<string, unknown>, number, string]>([
    [{ name: 'two' }, 1, 'request "two"'],
    [{ name: 5 }, 2, 'request 3'],
    [{ name: '' }, 0, 'request 1'],
  ])('an entry %j at %i is named %j', (entry, index, label) => {
    expect(entryLabel('request', entry, index)).toBe(label);
  });
});
