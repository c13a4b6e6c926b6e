// Readers of the back-end service's history records, which spell fields in lower or upper camel case.
import { HistoryEntry, HistoryRequest, HttpMethod, KeyValuePair, ProxyResponse, normalizeBodyType, uuidv4 } from './models';
import { AuthConfig } from './auth-records';

export { normalizeBodyType } from './auth-records';

type Fields = Record<string, unknown>;

function asRecord(value: unknown): Fields {
  return value !== null && typeof value === 'object' ? (value as Fields) : {};
}

/** The value of the first named field that is neither absent nor null. */
export function pickField<T = unknown>(record: unknown, names: readonly string[]): T | undefined {
  const source = asRecord(record);
  for (const name of names) {
    const value = source[name];
    if (value !== undefined && value !== null) return value as T;
  }
  return undefined;
}

/** Reads `name`, then the same name with a capital first letter. */
function field<T = unknown>(record: unknown, name: string): T | undefined {
  return pickField<T>(record, [name, name.charAt(0).toUpperCase() + name.slice(1)]);
}

function textOf(value: unknown): string {
  return value === undefined || value === null ? '' : String(value);
}

export function toHistoryRequest(record: unknown): HistoryRequest {
  const url = textOf(field(record, 'url'));
  const headers: KeyValuePair[] = Object.entries(asRecord(field(record, 'headers'))).map(([key, value]) => ({
    id: uuidv4(),
    key,
    value: textOf(value),
    enabled: true,
  }));
  const auth = field(record, 'auth');
  const fileName = field(record, 'fileName');
  const now = new Date().toISOString();
  return {
    ...(typeof fileName === 'string' && fileName ? { fileName } : {}),
    id: '',
    name: url,
    method: (field<string>(record, 'method') ?? 'GET') as HttpMethod,
    url,
    headers,
    queryParams: [],
    body: textOf(field(record, 'body')),
    bodyType: normalizeBodyType(field(record, 'bodyType') ?? 'none'),
    auth: typeof auth === 'object' && !Array.isArray(auth) ? (auth as AuthConfig) : { type: 'none' },
    inheritHeaders: false,
    inheritQueryParams: false,
    inheritAuth: false,
    skippedCollectionIds: [],
    createdAt: now,
    updatedAt: now,
  };
}

export function toHistoryResponse(record: unknown): ProxyResponse {
  return {
    statusCode: field<number>(record, 'statusCode') ?? 0,
    statusText: field<string>(record, 'statusText') ?? '',
    headers: field<Record<string, string>>(record, 'headers') ?? {},
    body: field<string>(record, 'body') ?? '',
    durationMs: field<number>(record, 'durationMs') ?? 0,
    sizeBytes: field<number>(record, 'sizeBytes') ?? 0,
    timestamp: field<string>(record, 'timestamp') ?? new Date().toISOString(),
    // an entry filed before the mark existed reads as whole
    ...(field(record, 'bodyTruncated') === true ? { bodyTruncated: true } : {}),
    // the exact bytes of a body that is not text, which Download saves
    ...(typeof field(record, 'bodyBase64') === 'string' ? { bodyBase64: field<string>(record, 'bodyBase64') } : {}),
    // not text, and its bytes were lost: Download must not save the text in their place
    ...(field(record, 'bytesNotKept') === true ? { bytesNotKept: true } : {}),
  };
}

export function toHistoryEntry(record: unknown): HistoryEntry {
  return {
    id: field<string>(record, 'id') ?? '',
    timestamp: field<string | number>(record, 'timestamp') ?? Date.now(),
    request: toHistoryRequest(field(record, 'request') ?? {}),
    response: toHistoryResponse(field(record, 'response') ?? {}),
  };
}
