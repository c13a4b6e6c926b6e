import { KeyValuePair, RequestContent } from './models';

/** What the dirty mark compares: the content of a request. */
export type SnapshotSource = RequestContent;

const row = (r: KeyValuePair) => ({ key: r.key, value: r.value, enabled: r.enabled });

/**
 * The snapshot text: row ids and file contents are left out, and the skipped collections are
 * sorted, so rows parsed again or collections skipped in another order compare equal.
 */
export function requestSnapshot(s: SnapshotSource): string {
  return JSON.stringify({
    method: s.method,
    url: s.url,
    headers: (s.headers ?? []).map(row),
    queryParams: (s.queryParams ?? []).map(row),
    body: s.body,
    bodyType: s.bodyType,
    formDataEntries: (s.formDataEntries ?? []).map((e) => ({
      key: e.key,
      value: e.value,
      type: e.type,
      fileName: e.fileName,
      enabled: e.enabled,
    })),
    urlencodedPairs: (s.urlencodedPairs ?? []).map(row),
    binaryFileName: s.binaryFileName,
    auth: s.auth,
    inheritHeaders: s.inheritHeaders,
    inheritQueryParams: s.inheritQueryParams,
    inheritAuth: s.inheritAuth,
    skippedCollectionIds: [...(s.skippedCollectionIds ?? [])].sort(),
  });
}
