import { Collection, Environment, SavedRequest } from './models';
import {
  CollectionDto,
  RequestDto,
  parseJson,
  parseJsonArray,
  readGlobalVariables,
  toCollection,
  toCollectionCreateDto,
  toCollectionWriteDto,
  toEnvironment,
  toEnvironmentCreateDto,
  toEnvironmentDto,
  toReducedRequestWriteDto,
  toRequestWriteDto,
  toSavedRequest,
} from './wire';

const row = { id: 'r1', key: 'X-A', value: '1', enabled: true };

describe('parseJsonArray and parseJson', () => {
  const fallback = ['fallback'];
  it.each([
    [undefined, fallback],
    [null, fallback],
    ['', fallback],
    ['not json', fallback],
    ['{}', fallback],
    ['"text"', fallback],
    ['null', fallback],
    ['[]', []],
    ['[1,2]', [1, 2]],
  ])('parseJsonArray(%j)', (text, expected) => {
    expect(parseJsonArray(text, fallback)).toEqual(expected);
  });

  const none = { type: 'none' };
  it.each([
    [undefined, none],
    ['', none],
    ['{broken', none],
    ['null', none],
    ['5', none],
    ['[]', none],
    ['"bearer"', none],
    ['{"type":"bearer","token":"t"}', { type: 'bearer', token: 't' }],
  ])('parseJson(%j) with an object fallback', (text, expected) => {
    expect(parseJson(text, none)).toEqual(expected);
  });

  it('keeps a non-object value when the fallback is no object', () => {
    expect(parseJson('5', 0)).toBe(5);
    expect(parseJson('null', 'x')).toBeNull();
  });
});

describe('readers: fallbacks of missing, null and unreadable fields', () => {
  const baseRequest: RequestDto = { id: 'q1', name: 'N', method: 'POST', url: 'http://h' };

  it.each<[string, Partial<RequestDto>, Partial<SavedRequest>]>([
    ['no lists, body or auth', {}, { headers: [], queryParams: [], body: '', bodyType: 'none', auth: { type: 'none' } }],
    ['null body and body type', { body: null, bodyType: null }, { body: '', bodyType: 'none' }],
    ['flags absent', {}, { inheritHeaders: true, inheritQueryParams: true, inheritAuth: true, skippedCollectionIds: [] }],
    [
      'flags null',
      { inheritHeaders: null, inheritQueryParams: null, inheritAuth: null },
      { inheritHeaders: true, inheritQueryParams: true, inheritAuth: true },
    ],
    [
      'flags false',
      { inheritHeaders: false, inheritQueryParams: false, inheritAuth: false },
      { inheritHeaders: false, inheritQueryParams: false, inheritAuth: false },
    ],
    ['headers array wins over headersJson', { headers: [row], headersJson: '[]' }, { headers: [row] }],
    ['headers not an array: from headersJson', { headers: 'x', headersJson: JSON.stringify([row]) }, { headers: [row] }],
    ['headersJson "{}"', { headersJson: '{}' }, { headers: [] }],
    ['queryParamsJson unreadable', { queryParamsJson: '[{' }, { queryParams: [] }],
    ['auth object wins over authJson', { auth: { type: 'basic' }, authJson: '{"type":"bearer"}' }, { auth: { type: 'basic' } }],
    ['auth array: from authJson', { auth: [], authJson: '{"type":"bearer"}' }, { auth: { type: 'bearer' } }],
    ['authJson "null"', { authJson: 'null' }, { auth: { type: 'none' } }],
    ['authJson "[]"', { authJson: '[]' }, { auth: { type: 'none' } }],
    ['authJson "5"', { authJson: '5' }, { auth: { type: 'none' } }],
    ['skipped ids from their text', { skippedCollectionIdsJson: '["c1"]' }, { skippedCollectionIds: ['c1'] }],
    ['body type kept as stored', { bodyType: 'json' }, { bodyType: 'json' as never }],
  ])('toSavedRequest: %s', (_, fields, expected) => {
    expect(toSavedRequest({ ...baseRequest, ...fields })).toMatchObject(expected);
  });

  it.each([[undefined], [null], ['']])('toSavedRequest keeps collectionId %j, a loose request', (collectionId) => {
    const read = toSavedRequest({ ...baseRequest, collectionId });
    expect(read.collectionId).toBe(collectionId);
    expect(!read.collectionId).toBe(true);
  });

  const baseCollection: CollectionDto = { id: 'c1', name: 'C' };
  it.each<[string, Partial<CollectionDto>, Partial<Collection>]>([
    ['nothing but id and name', {}, { children: [], requests: [], headers: [], queryParams: [], auth: { type: 'none' }, variables: [] }],
    [
      'flags null',
      { inheritHeaders: null, inheritQueryParams: null, inheritAuth: null, inheritVariables: null },
      { inheritHeaders: true, inheritQueryParams: true, inheritAuth: true, inheritVariables: true },
    ],
    ['requests null', { requests: null }, { requests: [] }],
    ['authJson empty', { authJson: '' }, { auth: { type: 'none' } }],
    ['authJson unreadable', { authJson: '{' }, { auth: { type: 'none' } }],
    ['variablesJson not a list', { variablesJson: '{"a":1}' }, { variables: [] }],
  ])('toCollection: %s', (_, fields, expected) => {
    expect(toCollection({ ...baseCollection, ...fields })).toMatchObject(expected);
  });

  it('toCollection reads a null parentId as a top-level collection and its requests as saved requests', () => {
    const read = toCollection({ ...baseCollection, parentId: null, requests: [{ ...baseRequest, collectionId: 'c1' }] });
    expect('parentId' in read).toBe(false);
    expect(read.requests[0]).toMatchObject({ id: 'q1', inheritAuth: true, auth: { type: 'none' } });
    expect(toCollection({ ...baseCollection, parentId: 'p' }).parentId).toBe('p');
  });

  it.each<[string, Partial<Parameters<typeof toEnvironment>[0]>, Partial<Environment>]>([
    ['isActive absent', {}, { isActive: false, variables: [] }],
    ['variablesJson empty', { variablesJson: '' }, { variables: [] }],
    ['variablesJson unreadable', { variablesJson: 'x' }, { variables: [] }],
    ['variablesJson not a list', { variablesJson: '{}' }, { variables: [] }],
    ['active with rows', { isActive: true, variablesJson: JSON.stringify([row]) }, { isActive: true, variables: [row] }],
  ])('toEnvironment: %s', (_, fields, expected) => {
    expect(toEnvironment({ id: 'e1', name: 'E', ...fields })).toEqual({ id: 'e1', name: 'E', isActive: false, ...expected });
  });

  it.each([
    ['"[{\\"key\\":\\"a\\",\\"value\\":\\"1\\",\\"enabled\\":true}]"', [{ key: 'a', value: '1', enabled: true }]],
    ['"[]"', []],
    ['"not json"', []],
    ['"{}"', []],
    ['[{"key":"a"}]', []],
    ['"[{\\"key\\":\\"a\\"}]"', [{ key: 'a', value: '', enabled: false }]],
    ['null', []],
  ])('the global-variables answer %s', (answerText, expected) => {
    expect(readGlobalVariables(JSON.parse(answerText))).toEqual(expected);
  });
});

describe('stored rows that the page cannot read', () => {
  // What an older build or a hand-edited database may hold in a row list.
  const stored = [
    null,
    5,
    'text',
    [],
    { value: 'no key' },
    { key: 7, value: 'x', enabled: true },
    row,
    { key: 'n', value: 42 },
    { key: 'b', value: true, enabled: 1 },
    { key: 'o', value: { deep: 1 }, enabled: false },
    { key: 'f', value: '', enabled: 'false' },
    { key: 't', value: '', enabled: 'true' },
  ];
  const readable = [
    row,
    { key: 'n', value: '42', enabled: false },
    { key: 'b', value: 'true', enabled: true },
    { key: 'o', value: '{"deep":1}', enabled: false },
    { key: 'f', value: '', enabled: false },
    { key: 't', value: '', enabled: true },
  ];
  const text = JSON.stringify(stored);

  it.each<[string, () => unknown]>([
    ["a request's headers", () => toSavedRequest({ id: 'q', name: 'N', method: 'GET', url: 'u', headersJson: text }).headers],
    ["a request's headers as a list", () => toSavedRequest({ id: 'q', name: 'N', method: 'GET', url: 'u', headers: stored }).headers],
    ["a request's parameters", () => toSavedRequest({ id: 'q', name: 'N', method: 'GET', url: 'u', queryParamsJson: text }).queryParams],
    ["a collection's headers", () => toCollection({ id: 'c', name: 'C', headersJson: text }).headers],
    ["a collection's parameters", () => toCollection({ id: 'c', name: 'C', queryParamsJson: text }).queryParams],
    ["a collection's variables", () => toCollection({ id: 'c', name: 'C', variablesJson: text }).variables],
    ["an environment's variables", () => toEnvironment({ id: 'e', name: 'E', variablesJson: text }).variables],
    ['the global variables', () => readGlobalVariables(text)],
  ])('%s keep only the rows with a text key, values as text', (_, read) => {
    expect(read()).toEqual(readable);
  });
});

describe('writers: field order and content', () => {
  const request: SavedRequest = {
    id: 'q1',
    name: 'Login',
    method: 'POST',
    url: '{{host}}/login',
    headers: [row],
    queryParams: [],
    body: '{"a":1}',
    bodyType: 'raw-json',
    auth: { type: 'bearer', token: 't' },
    collectionId: 'c1',
    inheritHeaders: true,
    inheritQueryParams: false,
    inheritAuth: true,
    skippedCollectionIds: ['c0'],
    createdAt: '2024-01-01',
    updatedAt: '2024-01-02',
  };
  const reducedFields = ['name', 'method', 'url', 'headersJson', 'queryParamsJson', 'body', 'bodyType', 'authJson', 'collectionId'];
  const fullFields = [...reducedFields, 'inheritHeaders', 'inheritQueryParams', 'inheritAuth', 'skippedCollectionIdsJson'];

  it.each<[string, () => object, string[]]>([
    ['full request write', () => toRequestWriteDto(request, 'c1'), fullFields],
    ['reduced request write', () => toReducedRequestWriteDto(request, 'c1'), reducedFields],
    ['collection create', () => toCollectionCreateDto('C'), ['name', 'parentId']],
    [
      'collection write',
      () => toCollectionWriteDto(toCollection({ id: 'c', name: 'C' })),
      [
        'name',
        'headersJson',
        'queryParamsJson',
        'authJson',
        'variablesJson',
        'inheritHeaders',
        'inheritQueryParams',
        'inheritAuth',
        'inheritVariables',
      ],
    ],
    ['environment create', () => toEnvironmentCreateDto('E'), ['name', 'isActive', 'variablesJson']],
    [
      'environment write',
      () => toEnvironmentDto({ id: 'e', name: 'E', isActive: true, variables: [] }),
      ['id', 'name', 'isActive', 'variablesJson'],
    ],
  ])('%s', (_, write, fields) => {
    expect(Object.keys(JSON.parse(JSON.stringify(write())))).toEqual(fields);
  });

  it('writes lists and auth as compact JSON text, rows with their ids', () => {
    expect(toRequestWriteDto(request, 'c1')).toEqual({
      name: 'Login',
      method: 'POST',
      url: '{{host}}/login',
      headersJson: '[{"id":"r1","key":"X-A","value":"1","enabled":true}]',
      queryParamsJson: '[]',
      body: '{"a":1}',
      bodyType: 'raw-json',
      authJson: '{"type":"bearer","token":"t"}',
      collectionId: 'c1',
      inheritHeaders: true,
      inheritQueryParams: false,
      inheritAuth: true,
      skippedCollectionIdsJson: '["c0"]',
    });
  });

  it('the full form sends absent flags as false and absent skipped ids as "[]"', () => {
    const bare = { ...request } as Partial<SavedRequest>;
    delete bare.inheritHeaders;
    delete bare.inheritQueryParams;
    delete bare.inheritAuth;
    delete bare.skippedCollectionIds;
    expect(toRequestWriteDto(bare as SavedRequest, null)).toMatchObject({
      collectionId: null,
      inheritHeaders: false,
      inheritQueryParams: false,
      inheritAuth: false,
      skippedCollectionIdsJson: '[]',
    });
  });

  it('the reduced form takes a new name', () => {
    expect(toReducedRequestWriteDto(request, null, 'Renamed')).toMatchObject({ name: 'Renamed', collectionId: null });
  });

  it('a collection create without parent sends null', () => {
    expect(toCollectionCreateDto('C', undefined).parentId).toBeNull();
    expect(toCollectionCreateDto('C', 'p').parentId).toBe('p');
  });

  it('an environment with no variables writes "[]"', () => {
    const env = { id: 'e', name: 'E', isActive: false } as Environment;
    expect(toEnvironmentDto(env).variablesJson).toBe('[]');
  });
});
