import { substituteAuthVariables } from './auth-substitution';

const vars: Record<string, string> = { user: 'ann', pass: 'pw', tok: 'T0K', k: 'X-Key', v: 'secret' };
const sub = (text: string) => text.replace(/\{\{(\w+)\}\}/g, (m, name: string) => vars[name] ?? m);

describe('substituteAuthVariables', () => {
  it.each([
    [
      { type: 'bearer', token: 'Bearer {{tok}}' },
      { type: 'bearer', token: 'Bearer T0K' },
    ],
    [
      { type: 'basic', username: '{{user}}', password: '{{pass}}' },
      { type: 'basic', username: 'ann', password: 'pw' },
    ],
    [
      { type: 'digest', username: '{{user}}' },
      { type: 'digest', username: 'ann', password: '' },
    ],
    [
      { type: 'apikey', key: '{{k}}', value: '{{v}}', addTo: '{{k}}' },
      { type: 'apikey', key: 'X-Key', value: 'secret', addTo: '{{k}}' },
    ],
    [
      {
        type: 'jwt',
        secret: '{{v}}',
        payload: '{"sub":"{{user}}"}',
        headerPrefix: '{{tok}}',
        queryParamKey: '{{k}}',
        isBase64Encoded: false,
      },
      { type: 'jwt', secret: 'secret', payload: '{"sub":"ann"}', headerPrefix: '{{tok}}', queryParamKey: '{{k}}', isBase64Encoded: false },
    ],
    [
      {
        type: 'oauth1',
        consumerKey: '{{k}}',
        consumerSecret: '{{v}}',
        accessToken: '{{tok}}',
        tokenSecret: '{{pass}}',
        signatureMethod: 'HMAC-SHA1',
      },
      {
        type: 'oauth1',
        consumerKey: 'X-Key',
        consumerSecret: 'secret',
        accessToken: 'T0K',
        tokenSecret: 'pw',
        signatureMethod: 'HMAC-SHA1',
      },
    ],
    [
      {
        type: 'oauth2',
        tokenUrl: 'http://{{user}}/t',
        clientId: '{{k}}',
        scope: '{{v}}',
        accessToken: '{{tok}}',
        username: '{{user}}',
        userPassword: '{{pass}}',
      },
      {
        type: 'oauth2',
        tokenUrl: 'http://ann/t',
        clientId: 'X-Key',
        clientSecret: '',
        scope: 'secret',
        accessToken: '{{tok}}',
        username: '{{user}}',
        userPassword: '{{pass}}',
      },
    ],
    [
      { type: 'hawk', hawkId: '{{user}}', hawkKey: '{{v}}', ext: '{{k}}', app: '{{user}}', dlg: '{{user}}' },
      { type: 'hawk', hawkId: 'ann', hawkKey: 'secret', ext: 'X-Key', app: '{{user}}', dlg: '{{user}}' },
    ],
    [
      { type: 'custom', token: '{{tok}}' },
      { type: 'custom', token: '{{tok}}' },
    ],
  ])('%o', (input, output) => {
    const before = structuredClone(input);
    const result = substituteAuthVariables(input, sub);
    expect(result).toEqual(output);
    expect(result).not.toBe(input);
    expect(input).toEqual(before);
  });

  it('returns an absent auth or one of type none unchanged', () => {
    const none = { type: 'none' };
    expect(substituteAuthVariables(none, sub)).toBe(none);
    expect(substituteAuthVariables(undefined, sub)).toBeUndefined();
  });
});
