/** The mask that stands for credential header values in console entries. */
export const CREDENTIAL_MASK = '••••••••';

/** What the dispatch knows of the auth it sent, enough to find the API-key header. */
export interface SentAuth {
  readonly type: string;
  readonly addTo?: string;
  readonly key?: string;
}

/**
 * Masks `Authorization` and, for an API key sent as a header, that header; names compared
 * ignoring case because the service may report them in other letter case.
 */
export function maskCredentialHeaders(headers: Record<string, string>, auth: SentAuth | null | undefined): Record<string, string> {
  const masked = new Set(['authorization']);
  if (auth?.type === 'apikey' && (auth.addTo ?? 'header') === 'header' && auth.key) {
    masked.add(auth.key.toLowerCase());
  }
  const out: Record<string, string> = {};
  for (const [name, value] of Object.entries(headers)) {
    out[name] = masked.has(name.toLowerCase()) ? CREDENTIAL_MASK : value;
  }
  return out;
}

export interface NetworkInfo {
  readonly protocol: string;
  readonly host: string;
  readonly httpVersion: string;
}

function httpVersionLabel(version: string): string {
  switch (version) {
    case '1.1':
      return 'HTTP/1.1';
    case '2':
    case '2.0':
      return 'HTTP/2';
    case '3':
    case '3.0':
      return 'HTTP/3';
    default:
      return `HTTP/${version}`;
  }
}

export function networkInfo(entry: { readonly url: string; readonly httpVersion?: string }): NetworkInfo {
  let url: URL;
  try {
    url = new URL(entry.url);
  } catch {
    return {
      protocol: '?',
      host: entry.url,
      httpVersion: entry.httpVersion != null ? `HTTP/${entry.httpVersion}` : '?',
    };
  }
  return {
    protocol: url.protocol.replace(/:$/, '').toUpperCase(),
    // URL leaves `port` empty when it is the scheme's default
    host: url.port ? `${url.hostname}:${url.port}` : url.hostname,
    httpVersion: httpVersionLabel(entry.httpVersion ?? '1.1'),
  };
}

export function consoleStatusClass(statusCode: number): string {
  if (statusCode >= 500) return 'ce-status ce-status-5xx';
  if (statusCode >= 400) return 'ce-status ce-status-4xx';
  if (statusCode >= 300) return 'ce-status ce-status-3xx';
  if (statusCode >= 200) return 'ce-status ce-status-2xx';
  return 'ce-status ce-status-cancel';
}

/** Unlike the response panel, the console shows MB with two decimals. */
export function formatConsoleSize(bytes: number): string {
  if (!bytes) return '0 B';
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1048576) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / 1048576).toFixed(2)} MB`;
}

export function formatConsoleTime(timestamp: string | number): string {
  try {
    const date = new Date(timestamp);
    if (Number.isNaN(date.getTime())) return '';
    return date.toLocaleTimeString(undefined, { hour: '2-digit', minute: '2-digit', second: '2-digit' });
  } catch {
    return '';
  }
}

export function filterConsoleEntries<T extends { readonly url: string; readonly method: string }>(
  entries: readonly T[],
  filterText: string,
): T[] {
  const needle = filterText.toLowerCase().trim();
  if (!needle) return [...entries];
  return entries.filter((e) => (e.url ?? '').toLowerCase().includes(needle) || (e.method ?? '').toLowerCase().includes(needle));
}
