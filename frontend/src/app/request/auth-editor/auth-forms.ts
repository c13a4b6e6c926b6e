import { AuthConfig, AuthType } from '../../core/auth-records';

export interface Choice {
  value: string;
  label: string;
}

/** One control of a scheme's form, bound to the record's member `key`. */
export type AuthField =
  | { kind: 'text'; key: keyof AuthConfig; label: string; placeholder?: string; secret?: boolean; mono?: boolean }
  | { kind: 'choice'; key: keyof AuthConfig; label: string; choices: readonly Choice[] }
  | { kind: 'json'; key: keyof AuthConfig; label: string; placeholder: string };

/** One line of a form: a field, or two side by side; `when` shows it only for some records. */
export interface AuthLine {
  fields: readonly AuthField[];
  when?: (auth: AuthConfig) => boolean;
}

const same = (values: string[]): Choice[] => values.map((value) => ({ value, label: value }));

const JWT_ALGORITHMS = same(['HS256', 'HS384', 'HS512']);
const JWT_SECRET_ENCODINGS: readonly Choice[] = [
  { value: 'plain', label: 'Plain text' },
  { value: 'base64', label: 'Base64' },
];
const JWT_ADD_TO: readonly Choice[] = [
  { value: 'header', label: 'Authorization header' },
  { value: 'query_param', label: 'Query param' },
];
const APIKEY_ADD_TO: readonly Choice[] = [
  { value: 'header', label: 'Header' },
  { value: 'query', label: 'Query param' },
];
const OAUTH1_ADD_TO: readonly Choice[] = [
  { value: 'header', label: 'Authorization header' },
  { value: 'query', label: 'Query params' },
];
const OAUTH2_ADD_TO: readonly Choice[] = [
  { value: 'header', label: 'Authorization header' },
  { value: 'query', label: 'Query param' },
];
const OAUTH1_SIGNATURE_METHODS = same(['HMAC-SHA1', 'HMAC-SHA256', 'PLAINTEXT']);
const OAUTH2_GRANT_TYPES: readonly Choice[] = [
  { value: 'client_credentials', label: 'Client Credentials' },
  { value: 'password', label: 'Password' },
  { value: 'authorization_code', label: 'Authorization Code' },
];
const HAWK_ALGORITHMS: readonly Choice[] = [
  { value: 'sha256', label: 'SHA-256' },
  { value: 'sha1', label: 'SHA-1' },
];
const JWT_PAYLOAD_PLACEHOLDER = '{"sub": "1234567890", "name": "Ada Lovelace", "iat": 1516239022}';

const line = (...fields: AuthField[]): AuthLine => ({ fields });
const text = (key: keyof AuthConfig, label: string, placeholder?: string, mono = false): AuthField => ({
  kind: 'text',
  key,
  label,
  placeholder,
  mono,
});
const secret = (key: keyof AuthConfig, label: string, placeholder?: string, mono = true): AuthField => ({
  kind: 'text',
  key,
  label,
  placeholder,
  secret: true,
  mono,
});
const choice = (key: keyof AuthConfig, label: string, choices: readonly Choice[]): AuthField => ({ kind: 'choice', key, label, choices });

const USER_PASS: readonly AuthLine[] = [
  line(text('username', 'Username', 'Username')),
  line(secret('password', 'Password', 'Password', false)),
];

/** Each scheme's fields, top to bottom; what follows them (hints, the token box) stays in the template. */
export const AUTH_FORMS: Readonly<Record<AuthType, readonly AuthLine[]>> = {
  none: [],
  apikey: [line(text('key', 'Key', 'X-API-Key')), line(secret('value', 'Value')), line(choice('addTo', 'Add to', APIKEY_ADD_TO))],
  bearer: [line(secret('token', 'Token', 'Enter bearer token'))],
  jwt: [
    line(choice('algorithm', 'Algorithm', JWT_ALGORITHMS)),
    line(secret('secret', 'Secret', 'Secret key')),
    line(choice('secretEncoding', 'Secret encoding', JWT_SECRET_ENCODINGS)),
    line({ kind: 'json', key: 'payload', label: 'Payload (JSON)', placeholder: JWT_PAYLOAD_PLACEHOLDER }),
    line(choice('addTo', 'Add to', JWT_ADD_TO), text('headerPrefix', 'Header prefix', 'Bearer')),
    { fields: [text('queryParamKey', 'Query param key', 'token')], when: (a) => a.addTo === 'query_param' },
  ],
  basic: USER_PASS,
  digest: USER_PASS,
  oauth1: [
    line(text('consumerKey', 'Consumer Key', 'Consumer key', true)),
    line(secret('consumerSecret', 'Consumer Secret', 'Consumer secret')),
    line(text('accessToken', 'Access Token', 'Access token', true)),
    line(secret('tokenSecret', 'Token Secret', 'Token secret')),
    line(choice('signatureMethod', 'Signature method', OAUTH1_SIGNATURE_METHODS), choice('addTo', 'Add params to', OAUTH1_ADD_TO)),
  ],
  oauth2: [
    line(choice('grantType', 'Grant type', OAUTH2_GRANT_TYPES)),
    line(text('tokenUrl', 'Token URL', 'https://auth.example.com/token', true)),
    line(text('clientId', 'Client ID', undefined, true)),
    line(secret('clientSecret', 'Client Secret')),
    line(text('scope', 'Scope', 'read write')),
    ...[text('username', 'Username', 'Username'), secret('userPassword', 'Password', 'Password', false)].map((field) => ({
      fields: [field],
      when: (a: AuthConfig) => a.grantType === 'password',
    })),
    line(choice('addTo', 'Add token to', OAUTH2_ADD_TO), text('headerPrefix', 'Header prefix', 'Bearer')),
  ],
  hawk: [
    line(text('hawkId', 'Hawk Auth ID', 'Hawk ID', true), choice('algorithm', 'Algorithm', HAWK_ALGORITHMS)),
    line(secret('hawkKey', 'Hawk Auth Key', 'Hawk secret key')),
    line(text('ext', 'Ext (optional)', 'Extra data'), text('app', 'App (optional)', 'App')),
    { fields: [text('dlg', 'Dlg (optional)', 'Delegation')], when: (a) => !!a.app },
  ],
};
