import { AuthConfig, Collection, KeyValuePair } from './models';
import { collectionOf } from './testing/fakes';
import { RequestContextInput, chainSettings, collectionChain, requestContext } from './request-context';

const kv = (key: string, value = key, enabled = true): KeyValuePair => ({ key, value, enabled });

const col = collectionOf;

const bearer = (token: string): AuthConfig => ({ type: 'bearer', token });

// Root > Child, the request in Child; every layer defines `v`.
const collections = [
  col('root', { variables: [kv('v', 'root'), kv('rootOnly', 'R')] }),
  col('child', { parentId: 'root', variables: [kv('v', 'child'), kv('shared', 'C')] }),
];

function input(fields: Partial<RequestContextInput> = {}): RequestContextInput {
  return {
    collections,
    collectionId: 'child',
    environmentVariables: [kv('v', 'env'), kv('envOnly', 'E'), kv('off', 'E', false)],
    globals: [kv('shared', 'G'), kv('v', 'globals'), kv('off', 'G'), kv('globalOnly', 'G')],
    ...fields,
  };
}

const entries = (rows: KeyValuePair[]) => rows.map((r) => `${r.key}=${r.value}`);

describe('requestContext', () => {
  it.each<[string, Partial<RequestContextInput>, string[]]>([
    [
      'environment over chain over globals, the globals first',
      {},
      ['shared=C', 'v=env', 'off=G', 'globalOnly=G', 'rootOnly=R', 'envOnly=E'],
    ],
    [
      'a skipped collection offers nothing',
      { skippedCollectionIds: ['root'] },
      ['shared=C', 'v=env', 'off=G', 'globalOnly=G', 'envOnly=E'],
    ],
    ['a loose request sees no chain', { collectionId: null }, ['shared=G', 'v=env', 'off=G', 'globalOnly=G', 'envOnly=E']],
    [
      'a name twice in one list offers the row that is sent: the first enabled one',
      { collectionId: null, environmentVariables: [kv('v', 'off', false), kv('v', 'first'), kv('v', 'second')], globals: [] },
      ['v=first'],
    ],
  ])('variables: %s', (_, fields, expected) => {
    expect(entries(requestContext(input(fields)).variables)).toEqual(expected);
  });

  it.each<[string, Partial<RequestContextInput>]>([
    ['in a collection', {}],
    ['with a skipped collection', { skippedCollectionIds: ['child'] }],
    ['loose', { collectionId: null }],
    ['with repeated names', { environmentVariables: [kv('v', 'a'), kv('v', 'b')], globals: [kv('g', '1'), kv('g', '2')] }],
  ])('each offered variable is what substitution puts in (%s)', (_, fields) => {
    const context = requestContext(input(fields));
    for (const row of context.variables) expect(context.substitute(`{{${row.key}}}`)).toBe(row.value);
  });

  it('walks the chain root first and inherits along it', () => {
    const context = requestContext(input());
    expect(context.chain.map((c) => c.id)).toEqual(['root', 'child']);
    expect(entries(context.effective!.variables)).toEqual(['v=child', 'rootOnly=R', 'shared=C']);
  });

  it.each<[string, Partial<RequestContextInput>, string[], boolean]>([
    ['a loose request', { collectionId: null }, [], false],
    ['an unknown collection', { collectionId: 'gone' }, [], true],
    [
      'parents that loop: the chain up to the loop, nothing inherited',
      { collections: [col('x', { parentId: 'y', variables: [kv('x')] }), col('y', { parentId: 'x' })], collectionId: 'x' },
      ['y', 'x'],
      true,
    ],
  ])('%s', (_, fields, chain, hasEffective) => {
    const context = requestContext(input(fields));
    expect(context.chain.map((c) => c.id)).toEqual(chain);
    expect(context.effective !== null).toBe(hasEffective);
    expect(context.effective?.variables ?? []).toEqual([]);
  });
});

describe('chainSettings over collectionChain', () => {
  // A (top) > B > C, each with its own header, parameter, auth and variables.
  const chain = (b: Partial<Collection> = {}, c: Partial<Collection> = {}, a: Partial<Collection> = {}) => [
    col('A', { headers: [kv('hA')], queryParams: [kv('qA')], auth: bearer('A'), variables: [kv('v', 'fromA'), kv('onlyA')], ...a }),
    col('B', { parentId: 'A', headers: [kv('hB')], queryParams: [kv('qB')], auth: bearer('B'), variables: [kv('onlyB')], ...b }),
    col('C', { parentId: 'B', headers: [kv('hC')], queryParams: [kv('qC')], auth: bearer('C'), variables: [kv('v', 'fromC')], ...c }),
  ];
  const summary = (flat: Collection[], id: string | null, skipped?: string[]) => {
    const s = chainSettings(collectionChain(flat, id), skipped);
    return {
      headers: s.headers.map((h) => h.key),
      params: s.queryParams.map((q) => q.key),
      auth: s.auth.type === 'none' ? 'none' : s.auth.token,
      vars: s.variables.map((v) => `${v.key}=${v.value}`),
    };
  };

  it.each<[string, Collection[], string | null, string[] | undefined, ReturnType<typeof summary>]>([
    [
      'all take part: deepest first, deepest auth, deepest variable at its first place',
      chain(),
      'C',
      undefined,
      { headers: ['hC', 'hB', 'hA'], params: ['qC', 'qB', 'qA'], auth: 'C', vars: ['v=fromC', 'onlyA=onlyA', 'onlyB=onlyB'] },
    ],
    [
      'B inherits no headers: only B loses its headers',
      chain({ inheritHeaders: false }),
      'C',
      undefined,
      { headers: ['hC', 'hA'], params: ['qC', 'qB', 'qA'], auth: 'C', vars: ['v=fromC', 'onlyA=onlyA', 'onlyB=onlyB'] },
    ],
    [
      'C inherits no auth and no variables',
      chain({}, { inheritAuth: false, inheritVariables: false }),
      'C',
      undefined,
      { headers: ['hC', 'hB', 'hA'], params: ['qC', 'qB', 'qA'], auth: 'B', vars: ['v=fromA', 'onlyA=onlyA', 'onlyB=onlyB'] },
    ],
    [
      'a top collection takes part with every flag off',
      chain({}, {}, { inheritHeaders: false, inheritQueryParams: false, inheritAuth: false, inheritVariables: false }),
      'A',
      undefined,
      { headers: ['hA'], params: ['qA'], auth: 'A', vars: ['v=fromA', 'onlyA=onlyA'] },
    ],
    [
      'a skipped top collection drops only its own settings',
      chain(),
      'C',
      ['A'],
      { headers: ['hC', 'hB'], params: ['qC', 'qB'], auth: 'C', vars: ['onlyB=onlyB', 'v=fromC'] },
    ],
    [
      'a "none" auth below passes the one above on',
      chain({}, { auth: { type: 'none' } }),
      'C',
      undefined,
      { headers: ['hC', 'hB', 'hA'], params: ['qC', 'qB', 'qA'], auth: 'B', vars: ['v=fromC', 'onlyA=onlyA', 'onlyB=onlyB'] },
    ],
    [
      'disabled and keyless rows do not count; disabled variables do not either',
      chain({ headers: [kv('off', 'x', false), kv('')], variables: [kv('onlyB', 'x', false)] }),
      'B',
      undefined,
      { headers: ['hA'], params: ['qB', 'qA'], auth: 'B', vars: ['v=fromA', 'onlyA=onlyA'] },
    ],
    ['an unknown collection', chain(), 'nope', undefined, { headers: [], params: [], auth: 'none', vars: [] }],
    ['no collection', chain(), null, undefined, { headers: [], params: [], auth: 'none', vars: [] }],
    [
      'a parent chain that loops',
      [col('X', { parentId: 'Y', headers: [kv('hX')] }), col('Y', { parentId: 'X', headers: [kv('hY')] })],
      'X',
      undefined,
      { headers: [], params: [], auth: 'none', vars: [] },
    ],
  ])('%s', (_, flat, id, skipped, expected) => {
    expect(summary(flat, id, skipped)).toEqual(expected);
  });

  it('accepts the skipped ids as a set', () => {
    expect(summary(chain(), 'C', undefined)).not.toEqual(summary(chain(), 'C', ['C']));
    expect(chainSettings(collectionChain(chain(), 'C'), new Set(['C', 'B'])).headers.map((h) => h.key)).toEqual(['hA']);
  });
});
