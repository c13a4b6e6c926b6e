import { Collection, KeyValuePair } from './models';
import { collectionOf } from './testing/fakes';
import { RequestContextInput, requestContext } from './request-context';

const kv = (key: string, value = key, enabled = true): KeyValuePair => ({ key, value, enabled });

const col = collectionOf;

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
