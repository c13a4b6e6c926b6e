// The portable collection file: what export writes and how import reads it back.
import { AuthConfig, BodyType, Collection, HttpMethod, KeyValuePair, SavedRequest, uuidv4 } from '../../core/models';

export type ExportFileType = 'collection' | 'collections';

export interface ExportedLooseRequest {
  name: string;
  method: HttpMethod;
  url: string;
  headers: KeyValuePair[];
  queryParams: KeyValuePair[];
  body: string;
  bodyType: BodyType;
  auth: AuthConfig;
}

export interface ExportedRequest extends ExportedLooseRequest {
  inheritHeaders: boolean;
  inheritQueryParams: boolean;
  inheritAuth: boolean;
}

export interface ExportedCollection {
  name: string;
  settings: { headers: KeyValuePair[]; queryParams: KeyValuePair[]; auth: AuthConfig; variables: KeyValuePair[] };
  inheritance: { inheritHeaders: boolean; inheritQueryParams: boolean; inheritAuth: boolean; inheritVariables: boolean };
  requests: ExportedRequest[];
  collections: ExportedCollection[];
}

export type CollectionExportFile =
  | ({ version: 2; type: 'collection' } & ExportedCollection)
  | { version: 2; type: 'collections'; collections: ExportedCollection[]; looseRequests: ExportedLooseRequest[] };

export const ALL_COLLECTIONS_FILE_NAME = 'quillon-collections.json';

// Key order is part of the format: each writer lists its keys in file order.
export function serializeLooseRequest(r: SavedRequest): ExportedLooseRequest {
  return {
    name: r.name,
    method: r.method,
    url: r.url,
    headers: r.headers,
    queryParams: r.queryParams,
    body: r.body,
    bodyType: r.bodyType,
    auth: r.auth,
  };
}

export function serializeRequest(r: SavedRequest): ExportedRequest {
  return {
    ...serializeLooseRequest(r),
    inheritHeaders: r.inheritHeaders,
    inheritQueryParams: r.inheritQueryParams,
    inheritAuth: r.inheritAuth,
  };
}

export function serializeCollection(c: Collection): ExportedCollection {
  return {
    name: c.name,
    settings: { headers: c.headers, queryParams: c.queryParams, auth: c.auth, variables: c.variables },
    inheritance: {
      inheritHeaders: c.inheritHeaders,
      inheritQueryParams: c.inheritQueryParams,
      inheritAuth: c.inheritAuth,
      inheritVariables: c.inheritVariables,
    },
    requests: c.requests.map(serializeRequest),
    collections: c.children.map(serializeCollection),
  };
}

export function collectionDocument(c: Collection): CollectionExportFile {
  return { version: 2, type: 'collection', ...serializeCollection(c) };
}

export function allCollectionsDocument(collections: readonly Collection[], looseRequests: readonly SavedRequest[]): CollectionExportFile {
  return {
    version: 2,
    type: 'collections',
    collections: collections.map(serializeCollection),
    looseRequests: looseRequests.map(serializeLooseRequest),
  };
}

/** Two-space indentation, no trailing line break; undefined fields drop out. */
export function exportText(doc: CollectionExportFile): string {
  return JSON.stringify(doc, null, 2);
}

const UNSAFE_IN_FILE_NAME = /[\u0000-\u001f\u007f/\\]|\.\.+/g;

/** "{name}.json"; the name becomes a save dialog's default path, so it must not name folders. */
export function exportFileName(name: string): string {
  const safe = (name ?? '').replace(UNSAFE_IN_FILE_NAME, '_').trim();
  return `${safe || 'collection'}.json`;
}

// ---- import ----

export const IMPORTED_REQUEST_NAME = 'Imported Request';
export const IMPORTED_COLLECTION_NAME = 'Imported Collection';

type Entry = Record<string, unknown>;

export function isEntry(value: unknown): value is Entry {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function entryOf(value: unknown, what: string): Entry {
  if (!isEntry(value)) throw new TypeError(`${what} is not an object`);
  return value;
}

/** A list field: absent or null gives an empty list, any other non-list stops the import. */
function listOf(value: unknown, what: string): unknown[] {
  if (value === undefined || value === null) return [];
  if (!Array.isArray(value)) throw new TypeError(`${what} is not a list`);
  return value;
}

/** Rows that the rest of the app can read; others are dropped, and a row without an id gets one. */
export function importedRows(value: unknown, what: string): KeyValuePair[] {
  return listOf(value, what)
    .filter(
      (row): row is Entry =>
        isEntry(row) && typeof row['key'] === 'string' && typeof row['value'] === 'string' && typeof row['enabled'] === 'boolean',
    )
    .map((row) => ({ ...row, id: typeof row['id'] === 'string' ? row['id'] : uuidv4() }) as KeyValuePair);
}

export function importedAuth(value: unknown): AuthConfig {
  return isEntry(value) && typeof value['type'] === 'string' ? (value as unknown as AuthConfig) : { type: 'none' };
}

/** What the file offers as collections: the document itself for "collection", else its `collections`. */
export function importedCollectionEntries(doc: unknown): Entry[] {
  const file = entryOf(doc, 'The file');
  const list = file['type'] === 'collection' ? [file] : listOf(file['collections'], 'collections');
  return list.map((c) => entryOf(c, 'A collection entry'));
}

export function importedLooseEntries(doc: unknown): Entry[] {
  return listOf(entryOf(doc, 'The file')['looseRequests'], 'looseRequests').map((r) => entryOf(r, 'A request entry'));
}

export function importedCollectionName(entry: Entry): string {
  return typeof entry['name'] === 'string' && entry['name'] ? entry['name'] : IMPORTED_COLLECTION_NAME;
}

export function importedRequestEntries(entry: Entry): Entry[] {
  return listOf(entry['requests'], 'requests').map((r) => entryOf(r, 'A request entry'));
}

export function importedChildEntries(entry: Entry): Entry[] {
  return listOf(entry['collections'], 'collections').map((c) => entryOf(c, 'A collection entry'));
}

/**
 * The request a file entry creates. Values pass as they stand, apart from rows and auth, which must
 * be readable; absent or null fields take the defaults.
 */
export function importedRequest(entry: Entry, collectionId: string | null, now: string): SavedRequest {
  const flag = (key: string) => (collectionId ? ((entry[key] ?? true) as boolean) : false);
  const request: SavedRequest = {
    id: collectionId ? uuidv4() : '',
    name: (entry['name'] ?? IMPORTED_REQUEST_NAME) as string,
    method: (entry['method'] ?? 'GET') as HttpMethod,
    url: (entry['url'] ?? '') as string,
    headers: importedRows(entry['headers'], 'headers'),
    queryParams: importedRows(entry['queryParams'], 'queryParams'),
    body: (entry['body'] ?? '') as string,
    bodyType: (entry['bodyType'] ?? 'none') as BodyType,
    auth: importedAuth(entry['auth']),
    inheritHeaders: flag('inheritHeaders'),
    inheritQueryParams: flag('inheritQueryParams'),
    inheritAuth: flag('inheritAuth'),
    skippedCollectionIds: [],
    createdAt: now,
    updatedAt: now,
  };
  if (collectionId) request.collectionId = collectionId;
  return request;
}

/** The collection record with the entry's settings, or null when the entry carries none. */
export function importedSettings(entry: Entry, created: Collection): Collection | null {
  if (entry['settings'] === undefined || entry['settings'] === null) return null;
  const settings = entryOf(entry['settings'], 'settings');
  const inheritance = isEntry(entry['inheritance']) ? entry['inheritance'] : {};
  const flag = (key: string) => (inheritance[key] ?? true) as boolean;
  return {
    ...created,
    headers: importedRows(settings['headers'], 'headers'),
    queryParams: importedRows(settings['queryParams'], 'queryParams'),
    variables: importedRows(settings['variables'], 'variables'),
    auth: importedAuth(settings['auth']),
    inheritHeaders: flag('inheritHeaders'),
    inheritQueryParams: flag('inheritQueryParams'),
    inheritAuth: flag('inheritAuth'),
    inheritVariables: flag('inheritVariables'),
  };
}

/** How many requests the file would create, for the progress line; parts of a wrong kind count nothing. */
export function countImportRequests(doc: unknown): number {
  const count = (entry: unknown): number => {
    if (!isEntry(entry)) return 0;
    const requests = Array.isArray(entry['requests']) ? entry['requests'].length : 0;
    const children = Array.isArray(entry['collections']) ? entry['collections'] : [];
    return requests + children.reduce((sum: number, c) => sum + count(c), 0);
  };
  if (!isEntry(doc)) return 0;
  const loose = Array.isArray(doc['looseRequests']) ? doc['looseRequests'].length : 0;
  if (doc['type'] === 'collection') return count(doc) + loose;
  const top = Array.isArray(doc['collections']) ? doc['collections'] : [];
  return top.reduce((sum: number, c) => sum + count(c), 0) + loose;
}
