import { AppSettings, AuthConfig, DispatchRequestState, EffectiveSettings, HttpMethod, KeyValuePair, ProxyResponse } from '../core/models';

export type { DispatchRequestState } from '../core/models';
import { BodyPayload } from '../core/body-encodings';
import { base64ToBytes, extensionOfMediaType } from '../core/bytes';
import { chooseAuth, mergeInheritedRows } from '../core/request-context';
import { fileNameFromContentDisposition, plainFileName } from '../core/request.service';
import { buildUrlWithParams, splitFragment } from '../core/url-helpers';
import { DownloadRequest, ProxySendRequest } from '../core/wire';
import { substituteAuthVariables } from './auth-substitution';
import { contentTypeOf, headerOf } from './body-format';
import { httpStatusText } from './http-status';

export type Substitute = (text: string) => string;

/** Method, URL, headers and auth as they go on the wire. */
export interface PreparedRequest {
  readonly method: HttpMethod;
  readonly url: string;
  readonly headers: Record<string, string>;
  readonly auth: AuthConfig;
}

type CallSettings = Pick<
  AppSettings,
  'httpVersion' | 'requestTimeoutMs' | 'maxResponseSizeMb' | 'maxDisplaySizeMb' | 'sslVerification' | 'sendNoCacheHeader'
>;

/**
 * The call to the service, its fields in this order. A send names its request (when saved) and
 * both size limits; a download has no size limit and files nothing with the history.
 */
export function proxyCall(
  prepared: PreparedRequest,
  payload: BodyPayload,
  settings: CallSettings,
  call: { requestId: string },
): ProxySendRequest;
export function proxyCall(prepared: PreparedRequest, payload: BodyPayload, settings: CallSettings, call: 'download'): DownloadRequest;
export function proxyCall(
  prepared: PreparedRequest,
  payload: BodyPayload,
  settings: CallSettings,
  call: { requestId: string } | 'download',
): ProxySendRequest | DownloadRequest {
  const send = call !== 'download';
  return {
    method: prepared.method,
    url: prepared.url,
    headers: prepared.headers,
    ...(payload.body !== undefined ? { body: payload.body } : {}),
    bodyType: payload.bodyType,
    ...(send && payload.fileName ? { fileName: payload.fileName } : {}),
    auth: prepared.auth,
    ...(send && call.requestId ? { requestId: call.requestId } : {}),
    httpVersion: settings.httpVersion,
    timeoutMs: settings.requestTimeoutMs,
    maxResponseSizeMb: send ? settings.maxResponseSizeMb : 0,
    ...(send ? { maxDisplaySizeMb: settings.maxDisplaySizeMb } : {}),
    sslVerification: settings.sslVerification,
    sendNoCacheHeader: settings.sendNoCacheHeader,
  };
}

const counts = (row: KeyValuePair) => row.enabled && !!row.key;

/** Later rows replace earlier rows of exactly the same name; names are case-sensitive. */
export function buildHeaderObject(rows: KeyValuePair[], substitute: Substitute): Record<string, string> {
  const headers: Record<string, string> = {};
  for (const row of rows) {
    if (counts(row)) headers[substitute(row.key)] = substitute(row.value ?? '');
  }
  return headers;
}

/** The typed query gives way to the enabled rows; a fragment stays in the editor and is never sent. */
export function buildSentUrl(url: string, rows: KeyValuePair[], substitute: Substitute): string {
  const params = rows.filter(counts).map((row) => ({ ...row, key: substitute(row.key), value: substitute(row.value ?? '') }));
  return buildUrlWithParams(substitute(splitFragment(url).base), params);
}

export function prepareRequest(state: DispatchRequestState, effective: EffectiveSettings | null, substitute: Substitute): PreparedRequest {
  const headerRows = mergeInheritedRows(state.inheritHeaders, effective?.headers, state.headers ?? []);
  const paramRows = mergeInheritedRows(state.inheritQueryParams, effective?.queryParams, state.queryParams ?? []);
  return {
    method: state.method,
    url: buildSentUrl(state.url, paramRows, substitute),
    headers: buildHeaderObject(headerRows, substitute),
    auth: substituteAuthVariables(chooseAuth(state.inheritAuth, effective, state.auth), substitute),
  };
}

function field(value: unknown, name: string): string | undefined {
  if (value === null || typeof value !== 'object') return undefined;
  const v = (value as Record<string, unknown>)[name];
  return typeof v === 'string' && v !== '' ? v : undefined;
}

/** The failure's HTTP status; 0 when the service was unreachable or the failure is no HTTP failure. */
export function failureStatus(error: unknown): number {
  const status = (error as { status?: unknown } | null)?.status;
  return typeof status === 'number' && Number.isFinite(status) ? status : 0;
}

export function failureText(error: unknown): string {
  const body = (error as { errorBody?: unknown } | null)?.errorBody;
  return field(body, 'detail') ?? field(body, 'title') ?? field(error, 'message') ?? 'Failed to send request';
}

/** A failed send shown like any response. */
export function failureResponse(error: unknown, now: Date = new Date()): ProxyResponse {
  const status = failureStatus(error);
  return {
    statusCode: status,
    statusText: status > 0 ? httpStatusText(status) : 'Error',
    headers: {},
    body: failureText(error),
    durationMs: 0,
    sizeBytes: 0,
    timestamp: now.toISOString(),
  };
}

export interface DownloadType {
  readonly mime: string;
  readonly extension: string;
}

/** The saved file's type and extension; the tests on the content type are case-sensitive. */
export function downloadTypeFor(contentType: string): DownloadType {
  if (contentType.includes('application/json') || contentType.includes('+json')) {
    return { mime: 'application/json', extension: 'json' };
  }
  if (contentType.includes('text/html')) return { mime: 'text/html', extension: 'html' };
  if (contentType.includes('application/xml') || contentType.includes('text/xml') || contentType.includes('+xml')) {
    return { mime: 'application/xml', extension: 'xml' };
  }
  if (contentType.includes('text/csv')) return { mime: 'text/csv', extension: 'csv' };
  return { mime: 'text/plain', extension: 'txt' };
}

const EXTENDED_FILE_NAME = /filename\*\s*=\s*utf-8'[^']*'([^;\s]+)/i;

/**
 * The file name a target's `Content-Disposition` gives: its UTF-8 `filename*` first, as RFC 6266
 * says, then its plain `filename`, else the default; a base name either way.
 */
export function dispositionFileName(header: string, defaultName: string): string {
  const extended = EXTENDED_FILE_NAME.exec(header);
  if (extended) {
    try {
      return plainFileName(decodeURIComponent(extended[1]), defaultName);
    } catch {
      // not percent-encoded UTF-8: the plain name stands
    }
  }
  return fileNameFromContentDisposition(header.replace(/filename\*\s*=[^;]*;?/gi, ''), defaultName);
}

/**
 * The file "Download response" saves of a whole body. A body that is not text is its exact bytes,
 * typed as served and named by its `Content-Disposition`, else "response." and its type's
 * extension; a text body is the shown text, typed and named by `downloadTypeFor`.
 */
export function shownBodyFile(response: ProxyResponse): { blob: Blob; name: string } {
  const name = shownBodyFileName(response);
  if (typeof response.bodyBase64 === 'string') {
    const type = contentTypeOf(response.headers) || 'application/octet-stream';
    return { blob: new Blob([base64ToBytes(response.bodyBase64)], { type }), name };
  }
  return { blob: new Blob([response.body ?? ''], { type: downloadTypeFor(contentTypeOf(response.headers)).mime }), name };
}

/**
 * The name `shownBodyFile` gives the whole body; also for an answer a restored tab holds only in
 * part, so fetching it again offers the name it had before the restart.
 */
export function shownBodyFileName(response: ProxyResponse): string {
  const contentType = contentTypeOf(response.headers);
  if (typeof response.bodyBase64 === 'string' || response.bytesNotKept === true) {
    const type = contentType || 'application/octet-stream';
    return dispositionFileName(headerOf(response.headers, 'content-disposition'), `response.${extensionOfMediaType(type)}`);
  }
  return `response.${downloadTypeFor(contentType).extension}`;
}
