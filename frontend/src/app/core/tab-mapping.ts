// Between a tab record and the request editor's fields: what a tab, a saved request or a history
// entry puts into the editor, and what the editor writes back.
import { restoreBodyState } from './body-encodings';
import { BodyState, HistoryRequest, RequestContent, RequestSection, SavedRequest, TabState } from './models';
import { NEW_REQUEST_NAME } from './tab-record';
import { parseQueryParams } from './url-helpers';

export const REQUEST_SECTION_IDS: readonly RequestSection[] = ['params', 'headers', 'body', 'auth'];

/** The request content the editor holds, the chosen binary file included. */
export type EditorContent = RequestContent & Pick<BodyState, 'binaryFile'>;

/** The tab's name as the editor writes it: the save name, else the URL, else "New Request". */
export function tabNameOf(saveName: string, url: string): string {
  return saveName.trim() || url || NEW_REQUEST_NAME;
}

/** The section a tab shows; one outside the four reads as "params". */
export function sectionOf(tab: Pick<TabState, 'activeTab'>): RequestSection {
  return REQUEST_SECTION_IDS.includes(tab.activeTab as RequestSection) ? tab.activeTab! : 'params';
}

/** A name other than the one every new tab starts with: the user (or a duplicate) gave it. One that is
 * the URL follows the URL until the request is saved. */
const givenName = (tab: TabState) => !!tab.name && tab.name !== NEW_REQUEST_NAME;

/**
 * A tab's content for the editor: its own lists and auth record, not copies. The inherit flags are
 * the tab's only when it holds a saved request; an unsaved tab inherits everything.
 */
export function contentOfTab(tab: TabState): Omit<EditorContent, 'binaryFile'> & { saveName: string } {
  const saved = !!tab.requestId;
  return {
    method: tab.method ?? 'GET',
    url: tab.url ?? '',
    headers: tab.headers ?? [],
    queryParams: tab.queryParams ?? [],
    body: tab.body ?? '',
    bodyType: tab.bodyType ?? 'none',
    formDataEntries: tab.formDataEntries ?? [],
    urlencodedPairs: tab.urlencodedPairs ?? [],
    binaryFileName: tab.binaryFileName ?? '',
    auth: tab.auth ?? { type: 'none' },
    saveName: tab.requestId || (givenName(tab) && tab.name !== tab.url) ? (tab.name ?? '') : '',
    inheritHeaders: saved ? (tab.inheritHeaders ?? true) : true,
    inheritQueryParams: saved ? (tab.inheritQueryParams ?? true) : true,
    inheritAuth: saved ? (tab.inheritAuth ?? true) : true,
    skippedCollectionIds: tab.skippedCollectionIds ?? [],
  };
}

type StoredRequest = Partial<
  Pick<HistoryRequest, 'method' | 'url' | 'headers' | 'queryParams' | 'body' | 'bodyType' | 'auth' | 'fileName'>
>;

/**
 * The content of a stored request (a saved one or a history entry's); without parameter rows, the
 * rows come from the URL. `readBody` reads
 * its body: a history entry's is in the sent form, files included.
 */
export function contentOfStoredRequest(
  request: StoredRequest | null | undefined,
  readBody: (request: StoredRequest) => BodyState = restoreBodyState,
): Pick<
  EditorContent,
  | 'method'
  | 'url'
  | 'headers'
  | 'queryParams'
  | 'auth'
  | 'bodyType'
  | 'body'
  | 'formDataEntries'
  | 'urlencodedPairs'
  | 'binaryFileName'
  | 'binaryFile'
> {
  const url = request?.url ?? '';
  const body = readBody(request ?? {});
  return {
    method: request?.method ?? 'GET',
    url,
    // Rows are never changed in place, so the stored ones can be shared.
    headers: request?.headers ?? [],
    queryParams: request?.queryParams?.length ? request.queryParams : parseQueryParams(url),
    bodyType: body.bodyType,
    body: body.body,
    formDataEntries: body.formDataEntries,
    urlencodedPairs: body.urlencodedPairs,
    binaryFileName: body.binaryFileName,
    binaryFile: body.binaryFile,
    auth: request?.auth ? { ...request.auth } : { type: 'none' },
  };
}

/** The tab record of a saved request opened from the sidebar: its content, name and identity, on Params, no response. */
export function recordOfSavedRequest(request: SavedRequest): Partial<TabState> {
  const { binaryFile: _file, ...content } = contentOfStoredRequest(request);
  return {
    ...content,
    name: request.name ?? '',
    requestId: request.id,
    collectionId: request.collectionId ?? undefined,
    inheritHeaders: request.inheritHeaders ?? true,
    inheritQueryParams: request.inheritQueryParams ?? true,
    inheritAuth: request.inheritAuth ?? true,
    skippedCollectionIds: [...(request.skippedCollectionIds ?? [])],
    activeTab: 'params',
    response: null,
  };
}
