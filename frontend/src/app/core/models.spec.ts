import {
  AUTH_TYPES,
  AuthType,
  DEFAULT_JWT_PAYLOAD,
  DEFAULT_SETTINGS,
  defaultAuthConfig,
  methodColor,
  normalizeBodyType,
  uuidv4,
} from './models';

describe('methodColor', () => {
  it.each([
    ['GET', 'hsl(var(--method-get))'],
    ['POST', 'hsl(var(--method-post))'],
    ['PUT', 'hsl(var(--method-put))'],
    ['PATCH', 'hsl(var(--method-patch))'],
    ['DELETE', 'hsl(var(--method-delete))'],
    ['HEAD', 'hsl(var(--method-head))'],
    ['OPTIONS', 'hsl(var(--method-options))'],
    ['get', 'hsl(var(--method-get))'],
    ['Delete', 'hsl(var(--method-delete))'],
    ['TRACE', 'hsl(var(--muted-foreground))'],
    ['', 'hsl(var(--muted-foreground))'],
    [undefined, 'hsl(var(--muted-foreground))'],
    [null, 'hsl(var(--muted-foreground))'],
    ['constructor', 'hsl(var(--muted-foreground))'],
  ])('%s gives %s', (method, color) => {
    expect(methodColor(method)).toBe(color);
  });
});

describe('uuidv4', () => {
  it('makes distinct lower-case version 4 texts', () => {
    const ids = new Set(Array.from({ length: 50 }, uuidv4));
    expect(ids.size).toBe(50);
    for (const id of ids) expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  });
});

describe('defaultAuthConfig', () => {
  // Exact members in exact order: a record made by choosing a type holds nothing of another type.
  it.each<[AuthType, Record<string, unknown>]>([
    ['none', { type: 'none' }],
    ['apikey', { type: 'apikey', key: '', value: '', addTo: 'header' }],
    ['bearer', { type: 'bearer', token: '' }],
    [
      'jwt',
      {
        type: 'jwt',
        algorithm: 'HS256',
        secret: '',
        secretEncoding: 'plain',
        payload: DEFAULT_JWT_PAYLOAD,
        isBase64Encoded: false,
        addTo: 'header',
        headerPrefix: 'Bearer',
        queryParamKey: 'token',
      },
    ],
    ['basic', { type: 'basic', username: '', password: '' }],
    ['digest', { type: 'digest', username: '', password: '' }],
    [
      'oauth1',
      {
        type: 'oauth1',
        consumerKey: '',
        consumerSecret: '',
        accessToken: '',
        tokenSecret: '',
        signatureMethod: 'HMAC-SHA1',
        addTo: 'header',
      },
    ],
    [
      'oauth2',
      {
        type: 'oauth2',
        grantType: 'client_credentials',
        tokenUrl: '',
        clientId: '',
        clientSecret: '',
        scope: '',
        addTo: 'header',
        headerPrefix: 'Bearer',
      },
    ],
    ['hawk', { type: 'hawk', hawkId: '', hawkKey: '', algorithm: 'sha256', ext: '', app: '', dlg: '' }],
  ])('%s', (type, expected) => {
    const made = defaultAuthConfig(type);
    expect(made).toEqual(expected);
    expect(Object.keys(made)).toEqual(Object.keys(expected));
  });

  it('gives fresh records', () => {
    expect(defaultAuthConfig('bearer')).not.toBe(defaultAuthConfig('bearer'));
  });

  it('the JWT payload is four lines of JSON without a final line break', () => {
    expect(DEFAULT_JWT_PAYLOAD.split('\n')).toEqual(['{', '  "sub": "1234567890",', '  "iat": 0', '}']);
    expect(JSON.parse(DEFAULT_JWT_PAYLOAD)).toEqual({ sub: '1234567890', iat: 0 });
  });

  it('the type menu lists the nine types in order with their labels', () => {
    expect(AUTH_TYPES.map((t) => `${t.type}:${t.label}`)).toEqual([
      'none:No Auth',
      'apikey:API Key',
      'bearer:Bearer Token',
      'jwt:JWT Bearer',
      'basic:Basic Auth',
      'digest:Digest Auth',
      'oauth1:OAuth 1.0',
      'oauth2:OAuth 2.0',
      'hawk:Hawk Authentication',
    ]);
  });
});

describe('normalizeBodyType', () => {
  it.each([
    ['json', 'raw-json'],
    ['raw', 'raw-text'],
    ['form', 'urlencoded'],
    ['raw-json', 'raw-json'],
    ['raw-text', 'raw-text'],
    ['form-data', 'form-data'],
    ['urlencoded', 'urlencoded'],
    ['binary', 'binary'],
    ['none', 'none'],
    ['xml', 'none'],
    ['JSON', 'none'],
    ['', 'none'],
    [undefined, 'none'],
    [null, 'none'],
    [5, 'none'],
  ])('%s reads back as %s', (stored, read) => {
    expect(normalizeBodyType(stored)).toBe(read);
  });
});

describe('DEFAULT_SETTINGS', () => {
  it('holds the thirteen settings at their defaults', () => {
    expect(DEFAULT_SETTINGS).toEqual({
      httpVersion: 'HTTP/1.1',
      requestTimeoutMs: 0,
      maxResponseSizeMb: 50,
      maxDisplaySizeMb: 30,
      sendNoCacheHeader: true,
      sslVerification: true,
      alwaysAskBeforeClosingUnsavedTabs: false,
      theme: 'system',
      largeFileOptimizations: true,
      maxDiffSizeMb: 3,
      pinnedTabsRow: false,
      tabScrollMode: 'scroll',
      requestLayout: 'side-by-side',
    });
  });
});
