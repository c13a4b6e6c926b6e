// The portable collection file: what export writes and how import reads it back.
import { AuthConfig, BodyType, Collection, HttpMethod, KeyValuePair, SavedRequest, uuidv4 } from '../../core/models';
import { readRows } from '../../core/wire';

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

/** What an import has done so far, for its status line. */
export interface ImportTally {
  collections: number;
  requests: number;
  /** Table rows left out because they are not objects or have no text key. */
  droppedRows: number;
  /** Table rows imported off because their `enabled` was neither true nor false. */
  unclearRows: number;
}

export const newImportTally = (): ImportTally => ({ collections: 0, requests: 0, droppedRows: 0, unclearRows: 0 });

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

/** Entries of a list, each of which must be an object; the error names the first that is not by its place. */
function entriesOf(value: unknown, listName: string, entryName: string): Entry[] {
  return listOf(value, listName).map((e, i) => entryOf(e, `${entryName} ${i + 1}`));
}

/**
 * Every object row with a text key, read as stored rows are read, and a row without an id gets
 * one. Other rows are counted as dropped.
 */
export function importedRows(value: unknown, what: string, tally?: ImportTally): KeyValuePair[] {
  const rows = listOf(value, what);
  // A row whose state cannot be told is not sent, and the status line says so.
  const kept = readRows(rows, () => {
    if (tally) tally.unclearRows++;
    return false;
  });
  if (tally) tally.droppedRows += rows.length - kept.length;
  return kept.map((row) => ({ ...row, id: typeof row.id === 'string' ? row.id : uuidv4() }));
}

export function importedAuth(value: unknown): AuthConfig {
  return isEntry(value) && typeof value['type'] === 'string' ? (value as unknown as AuthConfig) : { type: 'none' };
}

/** The file's text as JSON; text that is none stops the import before anything is created. */
export function parseImportText(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch (err) {
    throw new TypeError(`the file is not JSON (${err instanceof Error ? err.message : String(err)})`);
  }
}

/** What the file offers as collections: the document itself for "collection", else its `collections`. */
export function importedCollectionEntries(doc: unknown): Entry[] {
  const file = collectionFile(doc);
  return file['type'] === 'collection' ? [file] : entriesOf(file['collections'], 'collections', 'collection');
}

export function importedLooseEntries(doc: unknown): Entry[] {
  return entriesOf(collectionFile(doc)['looseRequests'], 'looseRequests', 'loose request');
}

/**
 * The document as a collection file. One of our own kinds, or one with our lists; another tool's
 * export, which shares neither, is refused rather than read as an empty file.
 */
export function collectionFile(doc: unknown): Entry {
  const foreign = (why: string) => new TypeError(`this is not a Quillon collection file (${why})`);
  if (!isEntry(doc)) throw foreign('it is not a JSON object');
  const ours = doc['type'] === 'collection' || doc['type'] === 'collections' || 'collections' in doc || 'looseRequests' in doc;
  if (!ours) throw foreign('it has neither "collections" nor "looseRequests"');
  return doc;
}

export function importedCollectionName(entry: Entry): string {
  return typeof entry['name'] === 'string' && entry['name'] ? entry['name'] : IMPORTED_COLLECTION_NAME;
}

export function importedRequestEntries(entry: Entry): Entry[] {
  return entriesOf(entry['requests'], 'requests', 'request');
}

export function importedChildEntries(entry: Entry): Entry[] {
  return entriesOf(entry['collections'], 'collections', 'sub-collection');
}

/**
 * The request a file entry creates. Values pass as they stand, apart from rows and auth, which must
 * be readable; absent or null fields take the defaults.
 */
export function importedRequest(entry: Entry, collectionId: string | null, now: string, tally?: ImportTally): SavedRequest {
  const flag = (key: string) => (collectionId ? ((entry[key] ?? true) as boolean) : false);
  const request: SavedRequest = {
    id: collectionId ? uuidv4() : '',
    name: (entry['name'] ?? IMPORTED_REQUEST_NAME) as string,
    method: (entry['method'] ?? 'GET') as HttpMethod,
    url: (entry['url'] ?? '') as string,
    headers: importedRows(entry['headers'], 'headers', tally),
    queryParams: importedRows(entry['queryParams'], 'queryParams', tally),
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
export function importedSettings(entry: Entry, created: Collection, tally?: ImportTally): Collection | null {
  if (entry['settings'] === undefined || entry['settings'] === null) return null;
  const settings = entryOf(entry['settings'], 'settings');
  const inheritance = isEntry(entry['inheritance']) ? entry['inheritance'] : {};
  const flag = (key: string) => (inheritance[key] ?? true) as boolean;
  return {
    ...created,
    headers: importedRows(settings['headers'], 'headers', tally),
    queryParams: importedRows(settings['queryParams'], 'queryParams', tally),
    variables: importedRows(settings['variables'], 'variables', tally),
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

// ---- what the status line says ----

const counted = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

function createdText(tally: ImportTally): string {
  return `${counted(tally.collections, 'collection', 'collections')} and ${counted(tally.requests, 'request', 'requests')}`;
}

export function importDoneText(tally: ImportTally): string {
  const dropped = tally.droppedRows
    ? `; ${counted(tally.droppedRows, 'table row', 'table rows')} left out (not an object or no text key)`
    : '';
  const unclear = tally.unclearRows
    ? `; ${counted(tally.unclearRows, 'table row', 'table rows')} imported off (enabled neither true nor false)`
    : '';
  return `Imported ${createdText(tally)}${dropped}${unclear}`;
}

/** How an entry is named in a failure: by its text name, else by its place in its list. */
export function entryLabel(kind: string, entry: Entry, index: number): string {
  const name = entry['name'];
  return typeof name === 'string' && name ? `${kind} "${name}"` : `${kind} ${index + 1}`;
}

/**
 * The failure line: which entry stopped the import (none for the file as a whole), why, and what
 * stays, since nothing created before it is taken back.
 */
export function importFailedText(at: string | null, reason: string, tally: ImportTally): string {
  const stays =
    tally.collections + tally.requests > 0 ? `What was imported before it stays: ${createdText(tally)}.` : 'Nothing was imported.';
  return `Import failed${at ? ` at ${at}` : ''}: ${reason.replace(/\.+$/, '')}. ${stays}`;
}

export function exportFailedText(reason: string): string {
  return `Export failed: ${reason.replace(/\.+$/, '')}. Nothing was written.`;
}
