// What a request inherits and which variables it sees: the chain walk, inheritance and precedence, once.
import { AuthConfig, Collection, EffectiveSettings, KeyValuePair } from './models';
import { substitute } from './variables';
import { emptyEffectiveSettings } from './wire';

export interface CollectionChain {
  /** The collection and its ancestors, root first; empty when there is no such collection. */
  readonly nodes: Collection[];
  /** The parents loop back: `nodes` holds the collections up to the loop, and the chain has no top. */
  readonly looped: boolean;
}

/** Follows `parentId` from the collection up through `flat`, every collection at any depth. */
export function collectionChain(flat: readonly Collection[], collectionId: string | null | undefined): CollectionChain {
  const index = new Map(flat.map((c) => [c.id, c]));
  const nodes: Collection[] = [];
  const visited = new Set<string>();
  let current = collectionId ? index.get(collectionId) : undefined;
  while (current) {
    if (visited.has(current.id)) return { nodes, looped: true };
    visited.add(current.id);
    nodes.unshift(current);
    current = current.parentId ? index.get(current.parentId) : undefined;
  }
  return { nodes, looped: false };
}

const counts = (row: KeyValuePair) => row.enabled && !!row.key;

/**
 * What a chain passes down. Each collection takes part for a kind of setting when it has no parent or
 * its flag for that kind is on; skipped collections take no part. Headers and parameters of the
 * deepest collection come first, the deepest non-"none" auth wins, and among variables of one key the
 * deepest wins, at the position the key first took. A chain without a top inherits nothing.
 */
export function chainSettings(chain: CollectionChain, skippedIds?: ReadonlySet<string> | readonly string[]): EffectiveSettings {
  const result = emptyEffectiveSettings();
  if (chain.looped) return result;
  const skipped = new Set(skippedIds ?? []);
  for (const c of chain.nodes) {
    if (skipped.has(c.id)) continue;
    const top = !c.parentId;
    if (top || c.inheritHeaders) result.headers = [...(c.headers ?? []).filter(counts), ...result.headers];
    if (top || c.inheritQueryParams) result.queryParams = [...(c.queryParams ?? []).filter(counts), ...result.queryParams];
    if ((top || c.inheritAuth) && c.auth && c.auth.type !== 'none') result.auth = c.auth;
    if (top || c.inheritVariables) {
      for (const row of c.variables ?? []) {
        if (!row.enabled) continue;
        const at = result.variables.findIndex((v) => v.key === row.key);
        if (at >= 0) result.variables = result.variables.map((v, i) => (i === at ? row : v));
        else result.variables = [...result.variables, row];
      }
    }
  }
  return result;
}

/** Inherited rows come first, so the request's own rows win on equal names. */
export function mergeInheritedRows(inherit: boolean, inherited: KeyValuePair[] | undefined, own: KeyValuePair[]): KeyValuePair[] {
  if (inherit && inherited && inherited.length > 0) return [...inherited.filter(counts), ...own];
  return own;
}

/** The chain's auth when the request inherits it and it is not "none"; otherwise null. */
export function inheritedAuth(inheritAuth: boolean, effective: EffectiveSettings | null): AuthConfig | null {
  const inherited = effective?.auth;
  return inheritAuth && inherited && inherited.type && inherited.type !== 'none' ? inherited : null;
}

export function chooseAuth(inheritAuth: boolean, effective: EffectiveSettings | null, own: AuthConfig): AuthConfig {
  return inheritedAuth(inheritAuth, effective) ?? own ?? { type: 'none' };
}

/** The variable lists in precedence order: the active environment, then the chain, then the globals. */
export function variableLayers(
  environment: readonly KeyValuePair[],
  chain: readonly KeyValuePair[],
  globals: readonly KeyValuePair[],
): readonly (readonly KeyValuePair[])[] {
  return [environment, chain, globals];
}

/**
 * One entry a name, holding the row that substitution would use (the first enabled row of the first
 * layer that has one), at the position the name first takes counting from the last layer.
 */
export function mergeVariableLayers(layers: readonly (readonly KeyValuePair[])[]): KeyValuePair[] {
  const byKey = new Map<string, KeyValuePair>();
  for (const layer of [...layers].reverse()) {
    const own = new Map<string, KeyValuePair>();
    for (const row of layer) if (row.enabled && !own.has(row.key)) own.set(row.key, row);
    for (const [key, row] of own) byKey.set(key, row);
  }
  return [...byKey.values()];
}

export interface RequestContextInput {
  /** Every collection at any depth. */
  readonly collections: readonly Collection[];
  readonly collectionId?: string | null;
  readonly skippedCollectionIds?: readonly string[];
  readonly environmentVariables: readonly KeyValuePair[];
  readonly globals: readonly KeyValuePair[];
}

export interface RequestContext {
  readonly chain: Collection[];
  /** Null for a request without a collection. */
  readonly effective: EffectiveSettings | null;
  /** What the variable-aware inputs offer: environment over chain over globals, the globals' names first. */
  readonly variables: KeyValuePair[];
  /** `{{name}}` substitution with the same layers. */
  readonly substitute: (text: string) => string;
}

export function requestContext(input: RequestContextInput): RequestContext {
  const chain = collectionChain(input.collections, input.collectionId);
  const effective = input.collectionId ? chainSettings(chain, input.skippedCollectionIds) : null;
  const layers = variableLayers(input.environmentVariables, effective?.variables ?? [], input.globals);
  return {
    chain: chain.nodes,
    effective,
    variables: mergeVariableLayers(layers),
    substitute: (text: string) => substitute(text, layers),
  };
}
