import { type Server, createServer } from 'node:http';
import type { AddressInfo } from 'node:net';
import { API, PAGE_API, expect, test } from '../fixtures';
import { RequestPane, openTabs } from './editor';

/** A token endpoint on a loopback port: client "good" gets a token, any other is refused. */
class TokenPeer {
  private server: Server | null = null;
  url = '';
  readonly bodies: string[] = [];

  async start(): Promise<void> {
    this.server = createServer((req, res) => {
      let body = '';
      req.on('data', (d) => (body += d));
      req.on('end', () => {
        this.bodies.push(body);
        res.setHeader('Content-Type', 'application/json');
        const basic = Buffer.from((req.headers.authorization ?? '').replace(/^Basic /, ''), 'base64').toString();
        if (/client_id=good\b/.test(body) || basic.startsWith('good:')) {
          res.end(JSON.stringify({ access_token: 'tok-0123456789-abcdefghij-0123456789-xyz', token_type: 'Bearer', expires_in: 3600 }));
        } else {
          res.statusCode = 401;
          res.end(JSON.stringify({ error: 'invalid_client' }));
        }
      });
    });
    await new Promise<void>((resolve) => this.server!.listen(0, '127.0.0.1', resolve));
    this.url = `http://127.0.0.1:${(this.server.address() as AddressInfo).port}/token`;
  }

  async stop(): Promise<void> {
    const server = this.server;
    this.server = null;
    if (server) await new Promise<void>((resolve) => server.close(() => resolve()));
  }
}

const peer = new TokenPeer();
test.beforeAll(() => peer.start());
test.afterAll(() => peer.stop());

test('the OAuth 2.0 token is fetched through the service and shown, failures in the service’s words', async ({ page }) => {
  const probe = await fetch(`${API}/auth/oauth2/token`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{}' });
  test.skip(probe.status === 404 || probe.status === 405, 'the service has no token endpoint yet');

  await openTabs(page, [{ name: 'New Request', url: 'https://example.com', activeTab: 'auth' }]);
  const editor = new RequestPane(page);
  const auth = page.locator('app-auth-editor');
  await auth.getByLabel('Type', { exact: true }).selectOption({ label: 'OAuth 2.0' });
  await auth.getByLabel('Token URL').fill(peer.url);
  await auth.getByLabel('Client ID').fill('bad');
  await auth.getByRole('button', { name: 'Get new access token' }).click();
  await expect(auth.getByRole('alert')).not.toBeEmpty();
  await expect(auth.getByRole('button', { name: 'Get new access token' })).toBeEnabled();

  await auth.getByLabel('Client ID').fill('good');
  const posted = page.waitForRequest((r) => r.url() === `${PAGE_API}/auth/oauth2/token`);
  await auth.getByRole('button', { name: 'Get new access token' }).click();
  expect((await posted).postDataJSON()).toEqual({
    tokenUrl: peer.url,
    clientId: 'good',
    clientSecret: '',
    scope: '',
    grantType: 'client_credentials',
  });
  await expect(auth.getByText('Access token acquired')).toBeVisible();
  await expect(auth.getByTestId('oauth2-token')).toContainText('tok-0123456789-abcdefghij-0123456789-xyz'.slice(0, 40));
  await expect(auth.getByRole('alert')).toHaveCount(0);
  await expect(editor.section('Auth')).toContainText('OAuth 2.0');

  await auth.getByRole('button', { name: 'Clear token' }).click();
  await expect(auth.getByText('Access token acquired')).toHaveCount(0);
});
