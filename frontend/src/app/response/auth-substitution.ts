/** The text fields of each scheme that may hold `{{name}}` placeholders. */
const SUBSTITUTED_FIELDS: Readonly<Record<string, readonly string[]>> = {
  bearer: ['token'],
  basic: ['username', 'password'],
  digest: ['username', 'password'],
  apikey: ['key', 'value'],
  jwt: ['secret', 'payload'],
  oauth1: ['consumerKey', 'consumerSecret', 'accessToken', 'tokenSecret'],
  oauth2: ['tokenUrl', 'clientId', 'clientSecret', 'scope'],
  hawk: ['hawkId', 'hawkKey', 'ext'],
};

/** Returns a one-level copy with the scheme's text fields substituted; the given record is never changed. */
export function substituteAuthVariables<T extends { type: string }>(auth: T | null | undefined, substitute: (text: string) => string): T {
  if (!auth || auth.type === 'none') return auth as T;
  const copy: Record<string, unknown> = { ...auth };
  for (const field of SUBSTITUTED_FIELDS[auth.type] ?? []) {
    const value = copy[field];
    copy[field] = substitute(value === undefined || value === null ? '' : String(value));
  }
  return copy as T;
}
