import { KeyValuePair, uuidv4 } from './models';

function decodeOrNull(text: string): string | null {
  try {
    return decodeURIComponent(text);
  } catch {
    return null;
  }
}

/**
 * The query of `url` as rows. Rows keep the id of an existing row with the same key, so the
 * table keeps its rows in place while the URL is typed.
 */
export function parseQueryParams(url: string, existing: KeyValuePair[] = []): KeyValuePair[] {
  // The fragment is no part of the query: it would otherwise be sent inside the last value.
  const { base } = splitFragment(url);
  const q = base.indexOf('?');
  if (q < 0) return [];
  const query = base.slice(q + 1);
  if (!query) return [];

  // Ids per key, in row order. A key typed once takes the last row's id; a repeated key takes
  // the ids in order, so repeats stay distinct and keep their places on every re-parse.
  const idsByKey = new Map<string, string[]>();
  for (const row of existing) {
    if (!row.id) continue;
    const ids = idsByKey.get(row.key);
    if (ids) ids.push(row.id);
    else idsByKey.set(row.key, [row.id]);
  }

  const pieces = query.split('&').filter((p) => p !== '');
  const parsed = pieces.map((piece) => {
    const eq = piece.indexOf('=');
    const rawKey = eq < 0 ? piece : piece.slice(0, eq);
    const rawValue = eq < 0 ? '' : piece.slice(eq + 1);
    const key = decodeOrNull(rawKey);
    const value = decodeOrNull(rawValue);
    return key === null || value === null ? { key: rawKey, value: rawValue } : { key, value };
  });

  const counts = new Map<string, number>();
  for (const p of parsed) counts.set(p.key, (counts.get(p.key) ?? 0) + 1);

  const seen = new Map<string, number>();
  const used = new Set<string>();
  return parsed.map(({ key, value }) => {
    const ids = idsByKey.get(key) ?? [];
    const nth = seen.get(key) ?? 0;
    seen.set(key, nth + 1);
    let id: string | undefined = counts.get(key) === 1 ? ids[ids.length - 1] : ids[nth];
    if (!id || used.has(id)) id = uuidv4();
    used.add(id);
    return { id, key, value, enabled: true };
  });
}

function encodeOrNull(text: string): string | null {
  try {
    return encodeURIComponent(text);
  } catch {
    return null;
  }
}

/** `url` with its query replaced by the keyed rows; `enabled` is the caller's business. */
export function buildUrlWithParams(url: string, rows: KeyValuePair[]): string {
  const split = splitFragment(url);
  const q = split.base.indexOf('?');
  const base = q < 0 ? split.base : split.base.slice(0, q);
  const keyed = rows.filter((r) => (r.key ?? '').trim() !== '');
  if (keyed.length === 0) return base + split.fragment;
  const query = keyed
    .map((r) => {
      const key = encodeOrNull(r.key);
      const value = encodeOrNull(r.value ?? '');
      return key === null || value === null ? `${r.key}=${r.value ?? ''}` : `${key}=${value}`;
    })
    .join('&');
  return `${base}?${query}${split.fragment}`;
}

/** The URL before its first "#", and the fragment with its "#" (empty when there is none). */
export function splitFragment(url: string): { base: string; fragment: string } {
  const hash = url.indexOf('#');
  return hash < 0 ? { base: url, fragment: '' } : { base: url.slice(0, hash), fragment: url.slice(hash) };
}

const LOCAL_HOSTS = new Set(['localhost', '127.0.0.1', '0.0.0.0']);

/** Prefixes a scheme: http:// for the local hosts, https:// for any other host. */
export function ensureUrlScheme(text: string): string {
  if (!text) return text;
  const lower = text.toLowerCase();
  // Schemes are case-insensitive: "HTTP://h" already has one.
  if (lower.startsWith('http://') || lower.startsWith('https://')) return text;
  // Any other scheme stays as typed, so the service's own refusal is what the user reads.
  if (/^[a-z][a-z0-9+.-]*:\/\//i.test(text)) return text;
  if (text.startsWith('{{') || text.startsWith('/')) return text;
  const host = /^[^/:?#]*/.exec(text)![0].toLowerCase();
  return (LOCAL_HOSTS.has(host) ? 'http://' : 'https://') + text;
}
