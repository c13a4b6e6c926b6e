import {
  BodyState,
  BodyType,
  Collection,
  EffectiveSettings,
  KeyValuePair,
  RequestSection,
  SavedRequest,
  TabState,
} from '../../core/models';
import { parseQueryParams } from '../../core/url-helpers';
import { EditorContent, contentOfTab } from '../../core/tab-mapping';
import { InheritedRow } from '../../request/inherit-bar/inherit-bar.component';

export { REQUEST_SECTION_IDS } from '../../core/tab-mapping';

export const BODY_TYPE_TAGS: Readonly<Record<BodyType, string>> = {
  none: '',
  'raw-json': 'JSON',
  'raw-text': 'Text',
  'form-data': 'Form',
  urlencoded: 'URL-encoded',
  binary: 'Binary',
};

export const AUTH_TYPE_LABELS: Readonly<Record<string, string>> = {
  none: '',
  bearer: 'Bearer',
  basic: 'Basic',
  oauth2: 'OAuth 2.0',
  apikey: 'API key',
  jwt: 'JWT',
  digest: 'Digest',
  oauth1: 'OAuth 1.0',
  hawk: 'Hawk',
};

export const counts = (row: KeyValuePair) => row.enabled && !!row.key;

export function authLabel(type: string): string {
  return Object.prototype.hasOwnProperty.call(AUTH_TYPE_LABELS, type) ? AUTH_TYPE_LABELS[type] : type;
}

/** The badge of a section other than Auth: the count of its own enabled, keyed rows, or the body's tag. */
export function sectionBadge(
  section: Exclude<RequestSection, 'auth'>,
  content: Pick<EditorContent, 'queryParams' | 'headers' | 'bodyType'>,
): number | string {
  switch (section) {
    case 'params':
      return content.queryParams.filter(counts).length;
    case 'headers':
      return content.headers.filter(counts).length;
    case 'body':
      return BODY_TYPE_TAGS[content.bodyType] ?? '';
  }
}

/** What the inheritance bars list: the inherited rows by key and value, and the inherited scheme. */
export function inheritedRowsOf(eff: EffectiveSettings | null): Record<'params' | 'headers' | 'auth', InheritedRow[]> {
  const rows = (list: KeyValuePair[] | undefined): InheritedRow[] => (list ?? []).map((r) => ({ key: r.key, value: r.value }));
  const auth = eff?.auth;
  return {
    params: rows(eff?.queryParams),
    headers: rows(eff?.headers),
    auth: auth && auth.type && auth.type !== 'none' ? [{ key: 'Type', value: authLabel(auth.type) }] : [],
  };
}

/** The request that a save into a collection created, picked out of the collection's answer. */
export function createdRequestId(answer: Collection, idsBefore: ReadonlySet<string>, sent: SavedRequest): string {
  const added = answer.requests.filter((r) => !idsBefore.has(r.id));
  if (added.length === 1) return added[0].id;
  const pool = added.length > 0 ? added : answer.requests;
  const alike = pool.filter((r) => r.name === sent.name && r.url === sent.url && r.method === sent.method);
  const pick = alike[alike.length - 1] ?? pool[pool.length - 1];
  return pick?.id ?? '';
}

export function findCollection(tree: readonly Collection[], id: string): Collection | null {
  for (const node of tree) {
    if (node.id === id) return node;
    const inner = findCollection(node.children ?? [], id);
    if (inner) return inner;
  }
  return null;
}

type ShownContent = ReturnType<typeof contentOfTab>;

/** A new URL and the parameter rows parsed from it, keeping the rows it still names. */
export function urlEdit(tab: Pick<TabState, 'queryParams'>, url: string): Pick<TabState, 'url' | 'queryParams'> {
  return { url, queryParams: parseQueryParams(url, tab.queryParams ?? []) };
}

export function bodyOf(c: ShownContent): Omit<BodyState, 'binaryFile'> {
  return {
    bodyType: c.bodyType,
    body: c.body,
    formDataEntries: c.formDataEntries,
    urlencodedPairs: c.urlencodedPairs,
    binaryFileName: c.binaryFileName,
  };
}

/** The request as saved: only the enabled rows with a key; the overrides take the place of any field. */
export function savedRequestOf(
  c: ShownContent,
  id: string,
  collectionId: string | undefined,
  overrides: Partial<SavedRequest>,
): SavedRequest {
  const request: SavedRequest = {
    id,
    name: c.saveName.trim() || c.url,
    method: c.method,
    url: c.url,
    headers: c.headers.filter(counts),
    queryParams: c.queryParams.filter(counts),
    body: c.body,
    bodyType: c.bodyType,
    auth: c.auth,
    collectionId: collectionId ?? null,
    inheritHeaders: c.inheritHeaders,
    inheritQueryParams: c.inheritQueryParams,
    inheritAuth: c.inheritAuth,
    skippedCollectionIds: c.skippedCollectionIds,
  };
  return { ...request, ...overrides };
}
