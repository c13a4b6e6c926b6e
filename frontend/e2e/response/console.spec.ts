import { expect, test } from '../fixtures';
import { Httpbin } from './peers';
import { ConsolePane, ResponsePane, kv, openWithTabs, typeUrl } from './workspace';

const MASK = '••••••••';
const httpbin = new Httpbin();
test.beforeAll(() => httpbin.start());
test.afterAll(() => httpbin.stop());

test.describe('the console', () => {
  test('masks Authorization and the API-key header, and shows addresses and the HTTP version', async ({ page }) => {
    await openWithTabs(page, [
      {
        url: `${httpbin.base}/headers`,
        headers: [kv('Authorization', 'Bearer very-secret'), kv('X-Plain', 'visible')],
        auth: { type: 'apikey', key: 'X-Api-Key', value: 'key-secret', addTo: 'header' },
      },
    ]);
    const pane = new ResponsePane(page);
    const answer = await pane.send();
    // the service gets the real values; only the console masks them
    const sent = JSON.parse(answer.request().postData()!);
    expect(sent.headers.Authorization).toBe('Bearer very-secret');
    expect(sent.auth.value).toBe('key-secret');
    const echoed = JSON.parse((await answer.json()).body).headers;
    expect(echoed['X-Api-Key']).toBe('key-secret');

    const consolePane = new ConsolePane(page);
    await consolePane.open();
    await consolePane.expand(0, 'Network', 'Request Headers', 'Response Headers');
    const detail = consolePane.entries.first().locator('.cp-detail');
    await expect(detail).toContainText('Protocol:HTTP');
    await expect(detail).toContainText(`Host:${httpbin.base.replace('http://', '')}`);
    await expect(detail).toContainText('HTTP Version:HTTP/1.1');
    await expect(detail).toContainText('Status:200');
    await expect(detail.locator('.cp-group')).toHaveText('addresses');
    await expect(detail).toContainText('address:127.0.0.1');
    await expect(detail).toContainText(`port:${new URL(httpbin.base).port}`);
    await expect(detail).toContainText(`Authorization:${MASK}`);
    await expect(detail).toContainText('X-Plain:visible');
    await expect(detail).not.toContainText('very-secret');
    await expect(detail).not.toContainText('key-secret');
    await expect(detail.locator('.cp-row', { hasText: /^x-api-key:/i })).toHaveText(new RegExp(`${MASK}$`));
  });

  test('filters by URL and method, and clears', async ({ page }) => {
    await openWithTabs(page, [{ url: `${httpbin.base}/get?marker=one` }]);
    const pane = new ResponsePane(page);
    await pane.send();
    await typeUrl(page, `${httpbin.base}/anything/other`);
    await pane.send();

    const consolePane = new ConsolePane(page);
    await consolePane.open();
    await expect(consolePane.entries).toHaveCount(2);
    await consolePane.panel.getByPlaceholder('Filter by URL…').fill('MARKER');
    await expect(consolePane.entries).toHaveCount(1);
    await expect(consolePane.entries.first()).toContainText('marker=one');
    await consolePane.panel.getByPlaceholder('Filter by URL…').fill('get');
    await expect(consolePane.entries).toHaveCount(2);
    await consolePane.panel.getByTitle('Clear console').click();
    await expect(consolePane.panel).toContainText('No requests yet');
  });
});
