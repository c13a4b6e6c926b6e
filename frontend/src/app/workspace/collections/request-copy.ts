// The requests the sidebar's menus create: a fresh one, and the copies "Duplicate" makes.
import { serializeBodyForSave } from '../../core/body-encodings';
import { SavedRequest, TabState, uuidv4 } from '../../core/models';

/** An empty GET in a collection, inheriting everything. */
export function newCollectionRequest(name: string, collectionId: string, now: string): SavedRequest {
  return {
    id: uuidv4(),
    name,
    method: 'GET',
    url: '',
    headers: [],
    queryParams: [],
    body: '',
    bodyType: 'none',
    auth: { type: 'none' },
    collectionId,
    inheritHeaders: true,
    inheritQueryParams: true,
    inheritAuth: true,
    skippedCollectionIds: [],
    createdAt: now,
    updatedAt: now,
  };
}

/** A copy of what an open tab shows, unsaved edits included; it shares no row with the tab. */
export function copyFromTab(tab: TabState, now: string): SavedRequest {
  const stored = serializeBodyForSave({
    bodyType: tab.bodyType,
    body: tab.body,
    formDataEntries: tab.formDataEntries ?? [],
    urlencodedPairs: tab.urlencodedPairs ?? [],
    binaryFile: null,
    binaryFileName: tab.binaryFileName ?? '',
  });
  return {
    id: uuidv4(),
    name: `Copy of ${tab.name}`,
    method: tab.method,
    url: tab.url,
    headers: tab.headers ?? [],
    queryParams: tab.queryParams ?? [],
    body: stored.body,
    bodyType: stored.bodyType,
    auth: { ...tab.auth },
    inheritHeaders: tab.inheritHeaders ?? false,
    inheritQueryParams: tab.inheritQueryParams ?? false,
    inheritAuth: tab.inheritAuth ?? false,
    skippedCollectionIds: [...(tab.skippedCollectionIds ?? [])],
    createdAt: now,
    updatedAt: now,
  };
}

/** A copy of a stored request that no tab shows. */
export function copyOfRequest(source: SavedRequest, now: string): SavedRequest {
  return {
    ...source,
    id: uuidv4(),
    name: `Copy of ${source.name}`,
    headers: source.headers ?? [],
    queryParams: source.queryParams ?? [],
    auth: { ...source.auth },
    skippedCollectionIds: [...(source.skippedCollectionIds ?? [])],
    createdAt: now,
    updatedAt: now,
  };
}
