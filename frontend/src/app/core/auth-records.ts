// Authentication and body records carried by requests, tabs and collections.

export type AuthType = 'none' | 'apikey' | 'bearer' | 'jwt' | 'basic' | 'digest' | 'oauth1' | 'oauth2' | 'hawk';
export type AuthAddTo = 'header' | 'query';
export type JwtAddTo = 'header' | 'query_param';
export type JwtAlgorithm = 'HS256' | 'HS384' | 'HS512';
export type JwtSecretEncoding = 'plain' | 'base64';
export type OAuth1SignatureMethod = 'HMAC-SHA1' | 'HMAC-SHA256' | 'PLAINTEXT';
export type OAuth2GrantType = 'client_credentials' | 'password' | 'authorization_code';
export type HawkAlgorithm = 'sha256' | 'sha1';

/**
 * Authentication settings tagged by `type`. One flat record: each type uses its own
 * members (see `defaultAuthConfig`), and a record read back holds whatever was stored.
 */
export interface AuthConfig {
  type: AuthType;
  // apikey
  key?: string;
  value?: string;
  /** `AuthAddTo` for apikey, oauth1 and oauth2; `JwtAddTo` for jwt. */
  addTo?: AuthAddTo | JwtAddTo;
  // bearer
  token?: string;
  // jwt (algorithm also for hawk)
  algorithm?: JwtAlgorithm | HawkAlgorithm;
  secret?: string;
  secretEncoding?: JwtSecretEncoding;
  payload?: string;
  isBase64Encoded?: boolean;
  headerPrefix?: string;
  queryParamKey?: string;
  // basic, digest
  username?: string;
  password?: string;
  // oauth1
  consumerKey?: string;
  consumerSecret?: string;
  accessToken?: string;
  tokenSecret?: string;
  signatureMethod?: OAuth1SignatureMethod;
  // oauth2
  grantType?: OAuth2GrantType;
  tokenUrl?: string;
  clientId?: string;
  clientSecret?: string;
  scope?: string;
  userPassword?: string;
  refreshToken?: string;
  /** Milliseconds since the Unix epoch. */
  expiresAt?: number;
  // hawk
  hawkId?: string;
  hawkKey?: string;
  ext?: string;
  app?: string;
  dlg?: string;
}

/** The type menu of the authentication editor, in its order. */
export const AUTH_TYPES: readonly { type: AuthType; label: string }[] = [
  { type: 'none', label: 'No Auth' },
  { type: 'apikey', label: 'API Key' },
  { type: 'bearer', label: 'Bearer Token' },
  { type: 'jwt', label: 'JWT Bearer' },
  { type: 'basic', label: 'Basic Auth' },
  { type: 'digest', label: 'Digest Auth' },
  { type: 'oauth1', label: 'OAuth 1.0' },
  { type: 'oauth2', label: 'OAuth 2.0' },
  { type: 'hawk', label: 'Hawk Authentication' },
];

export const DEFAULT_JWT_PAYLOAD = '{\n  "sub": "1234567890",\n  "iat": 0\n}';

/** The record that choosing a type creates: exactly these members, in this order. */
export function defaultAuthConfig(type: AuthType): AuthConfig {
  switch (type) {
    case 'apikey':
      return { type, key: '', value: '', addTo: 'header' };
    case 'bearer':
      return { type, token: '' };
    case 'jwt':
      return {
        type,
        algorithm: 'HS256',
        secret: '',
        secretEncoding: 'plain',
        payload: DEFAULT_JWT_PAYLOAD,
        isBase64Encoded: false,
        addTo: 'header',
        headerPrefix: 'Bearer',
        queryParamKey: 'token',
      };
    case 'basic':
      return { type, username: '', password: '' };
    case 'digest':
      return { type, username: '', password: '' };
    case 'oauth1':
      return {
        type,
        consumerKey: '',
        consumerSecret: '',
        accessToken: '',
        tokenSecret: '',
        signatureMethod: 'HMAC-SHA1',
        addTo: 'header',
      };
    case 'oauth2':
      return {
        type,
        grantType: 'client_credentials',
        tokenUrl: '',
        clientId: '',
        clientSecret: '',
        scope: '',
        addTo: 'header',
        headerPrefix: 'Bearer',
      };
    case 'hawk':
      return { type, hawkId: '', hawkKey: '', algorithm: 'sha256', ext: '', app: '', dlg: '' };
    default:
      return { type: 'none' };
  }
}

/** Fields that hold credentials; the stored copy of the tabs keeps them only in protected form. */
export const AUTH_SECRET_FIELDS = [
  'value',
  'token',
  'secret',
  'password',
  'consumerSecret',
  'tokenSecret',
  'clientSecret',
  'userPassword',
  'accessToken',
  'refreshToken',
  'hawkKey',
] as const;

export type AuthSecretField = (typeof AUTH_SECRET_FIELDS)[number];

export type BodyType = 'none' | 'form-data' | 'urlencoded' | 'raw-json' | 'raw-text' | 'binary';

export const BODY_TYPES: readonly BodyType[] = ['none', 'form-data', 'urlencoded', 'raw-json', 'raw-text', 'binary'];

const BODY_TYPE_READ_BACK: ReadonlyMap<string, BodyType> = new Map<string, BodyType>([
  ['none', 'none'],
  ['raw-json', 'raw-json'],
  ['json', 'raw-json'],
  ['raw-text', 'raw-text'],
  ['raw', 'raw-text'],
  ['form-data', 'form-data'],
  ['urlencoded', 'urlencoded'],
  ['form', 'urlencoded'],
  ['binary', 'binary'],
]);

/** A stored or recorded body type read back: the old aliases map to their types, anything else is "none". */
export function normalizeBodyType(value: unknown): BodyType {
  return (typeof value === 'string' && BODY_TYPE_READ_BACK.get(value)) || 'none';
}

export type FormDataEntryType = 'text' | 'file';

export interface FormDataEntry {
  id: string;
  key: string;
  value: string;
  type: FormDataEntryType;
  /** Always true; no encoding consults it. */
  enabled: boolean;
  /** Memory only: never stored, persisted or sent as is. */
  file?: File;
  fileName?: string;
}
