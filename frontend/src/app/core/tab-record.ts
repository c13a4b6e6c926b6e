// The one blank tab; type imports only, so the end-to-end fixtures can build stored tabs with it too.
import type { TabState } from './models';

export const NEW_REQUEST_NAME = 'New Request';

/** A tab with every field at its blank value; `fields` override any of them. */
export function blankTab(id: string, fields: Partial<TabState> = {}): TabState {
  return {
    id,
    name: NEW_REQUEST_NAME,
    method: 'GET',
    url: '',
    headers: [],
    queryParams: [],
    body: '',
    bodyType: 'none',
    formDataEntries: [],
    urlencodedPairs: [],
    binaryFileName: '',
    auth: { type: 'none' },
    requestId: '',
    inheritHeaders: true,
    inheritQueryParams: true,
    inheritAuth: true,
    skippedCollectionIds: [],
    dirty: false,
    response: null,
    ...fields,
  };
}
