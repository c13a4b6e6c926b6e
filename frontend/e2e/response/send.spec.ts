import { expect, settle, test } from '../fixtures';
import { Httpbin, freePort } from './peers';
import {
  ConsolePane,
  ResponsePane,
  activeEnvironment,
  createCollection,
  createRequest,
  kv,
  openWithTabs,
  typeUrl,
  setGlobals,
} from './workspace';

const httpbin = new Httpbin();
test.beforeAll(() => httpbin.start());
test.afterAll(() => httpbin.stop());

/** httpbin's echo of the request, out of the proxy's answer. */
async function echo(answer: import('@playwright/test').Response) {
  const proxied = await answer.json();
  return { proxied, target: JSON.parse(proxied.body) as { args: Record<string, string>; headers: Record<string, string> } };
}

test.describe('sending through the proxy', () => {
  test('variables from environment, collection and globals reach the wire in precedence', async ({ page, backend }) => {
    await activeEnvironment(backend, 'dev', [kv('shared', 'env'), kv('envOnly', 'E'), kv('off', 'disabled-env', false)]);
    await setGlobals(backend, [kv('shared', 'global'), kv('chain', 'global'), kv('globalOnly', 'G'), kv('off', 'G2')]);
    const collectionId = await createCollection(backend, 'API', {
      variables: [kv('shared', 'collection'), kv('chain', 'collection')],
    });
    const requestId = await createRequest(backend, collectionId, 'echo', `${httpbin.base}/anything`);

    await openWithTabs(page, [
      {
        name: 'echo',
        url: `${httpbin.base}/anything?a={{shared}}&b={{chain}}&c={{globalOnly}}&d={{off}}&e={{missing}}`,
        queryParams: [kv('a', '{{shared}}'), kv('b', '{{chain}}'), kv('c', '{{globalOnly}}'), kv('d', '{{off}}'), kv('e', '{{missing}}')],
        headers: [kv('X-Env', '{{envOnly}}')],
        requestId,
        collectionId,
      },
    ]);
    const pane = new ResponsePane(page);
    const { target } = await echo(await pane.send());
    expect(target.args).toEqual({ a: 'env', b: 'collection', c: 'G', d: 'G2', e: '{{missing}}' });
    expect(target.headers['X-Env']).toBe('E');
    await expect(pane.status).toHaveText(/^200 /);
  });

  test('inherited and own headers merge, the own one winning and letter case kept apart', async ({ page, backend }) => {
    const root = await createCollection(backend, 'Root', {
      headers: [kv('X-Shared', 'root'), kv('X-Root', 'r'), kv('X-Off', 'x', false)],
      queryParams: [kv('inherited', '1')],
    });
    const child = await createCollection(backend, 'Child', { parentId: root, headers: [kv('X-Shared', 'child'), kv('X-Child', 'c')] });
    const requestId = await createRequest(backend, child, 'headers', `${httpbin.base}/anything`);

    await openWithTabs(page, [
      {
        name: 'headers',
        url: `${httpbin.base}/anything?own=2`,
        queryParams: [kv('own', '2'), kv('disabled', 'x', false)],
        headers: [kv('X-Own', 'mine'), kv('X-Child', 'own wins')],
        requestId,
        collectionId: child,
      },
    ]);
    const pane = new ResponsePane(page);
    const { proxied, target } = await echo(await pane.send());
    expect(target.headers['X-Own']).toBe('mine');
    expect(target.headers['X-Child']).toBe('own wins');
    expect(target.headers['X-Root']).toBe('r');
    // the deepest collection's rows come first, so the row nearer the root is sent
    expect(target.headers['X-Shared']).toBe('root');
    expect(target.headers['X-Off']).toBeUndefined();
    expect(target.args).toEqual({ inherited: '1', own: '2' });
    expect(proxied.statusCode).toBe(200);
  });

  test('a URL without a scheme gets http:// for a local host, and the editor shows it', async ({ page }) => {
    const hostAndPath = httpbin.base.replace('http://', '') + '/get';
    await openWithTabs(page, [{ url: hostAndPath }]);
    const pane = new ResponsePane(page);
    const answer = await pane.send();
    expect(JSON.parse(answer.request().postData()!).url).toBe(`http://${hostAndPath}`);
    await expect(page.locator('app-url-bar')).toContainText(`http://${hostAndPath}`);
  });

  test('a 404 shows as a response with its status and body', async ({ page }) => {
    await openWithTabs(page, [{ url: `${httpbin.base}/status/404` }]);
    const pane = new ResponsePane(page);
    await pane.send();
    await expect(pane.status).toHaveText(/^404 /);
    await expect(pane.status).toHaveClass(/status-4xx/);
    const consolePane = new ConsolePane(page);
    await consolePane.open();
    await expect(consolePane.entries.first().locator('.ce-status')).toHaveText('404');
  });

  test('a fragment stays in the editor and is never sent', async ({ page }) => {
    await openWithTabs(page, [{ url: '' }]);
    await typeUrl(page, `${httpbin.base}/get?frag=1#section`);
    const pane = new ResponsePane(page);
    const answer = page.waitForResponse((r) => r.url().endsWith('/api/proxy/send'));
    await pane.send();
    const { target } = await echo(await answer);
    expect(target.args).toEqual({ frag: '1' });
    await expect(page.locator('app-url-bar').locator('.vi-display')).toHaveText(`${httpbin.base}/get?frag=1#section`);
  });

  test('a URL of another scheme is sent as typed and refused in the service’s words', async ({ page }) => {
    await openWithTabs(page, [{ url: 'ftp://127.0.0.1/x' }]);
    const pane = new ResponsePane(page);
    await pane.send();
    await expect(pane.status).toHaveText(/^400 /);
    // the status shows before the editor has drawn the body
    await expect.poll(() => pane.bodyText()).toMatch(/http/i);
    await expect(page.locator('app-url-bar').locator('.vi-display')).toHaveText('ftp://127.0.0.1/x');
  });

  test('the shown response survives a reload, and is always the last one of that tab', async ({ page }) => {
    await openWithTabs(page, [{ url: `${httpbin.base}/status/404` }]);
    const pane = new ResponsePane(page);
    await pane.send();
    await expect(pane.status).toHaveText(/^404 /);
    await typeUrl(page, `${httpbin.base}/status/201`);
    await pane.send();
    await expect(pane.status).toHaveText(/^201 /);
    await page.reload();
    await expect(pane.status).toHaveText(/^201 /);
    await expect(page.locator('app-url-bar').locator('.vi-display')).toHaveText(`${httpbin.base}/status/201`);
  });

  test('a refused connection shows as a failure with its text and a console entry', async ({ page }) => {
    const closed = await freePort();
    await openWithTabs(page, [{ url: `http://127.0.0.1:${closed}/nothing` }]);
    const pane = new ResponsePane(page);
    await pane.send();
    await expect(pane.status).toHaveText(/^(Error|5\d\d\b)/);
    await expect(pane.status).toHaveClass(/status-(error|5xx)/);
    await expect(page.getByTestId('response-time')).toHaveText('0 ms');
    // The code editor loads on the first response shown, which takes a while on a busy machine.
    await expect(pane.body.locator('.view-lines')).not.toHaveText('', { timeout: 20_000 });
    const failureText = await pane.bodyText();

    const consolePane = new ConsolePane(page);
    await consolePane.open();
    const entry = consolePane.entries.first();
    await expect(entry.locator('.ce-status')).toHaveText('Error');
    await entry.locator('.cp-summary').click();
    await expect(entry.locator('.cp-error-text')).toHaveText(failureText.trim());
  });

  test('a time-out shows as a failure with its text and a console entry', async ({ page }) => {
    await openWithTabs(page, [{ url: `${httpbin.base}/delay/5` }], { requestTimeoutMs: 1000 });
    const pane = new ResponsePane(page);
    await pane.send();
    await expect(pane.status).toHaveText(/^(Error|5\d\d\b)/);
    // The code editor loads on the first response shown, which takes a while on a busy machine.
    await expect(pane.body.locator('.view-lines')).not.toHaveText('', { timeout: 20_000 });
    const consolePane = new ConsolePane(page);
    await consolePane.open();
    await expect(consolePane.entries.first().locator('.ce-status')).toHaveText('Error');
  });

  test('cancel leaves the previous response and logs "Cancelled"', async ({ page }) => {
    await openWithTabs(page, [{ url: `${httpbin.base}/get?first=1` }]);
    const pane = new ResponsePane(page);
    await pane.send();
    await expect(pane.status).toHaveText(/^200 /);
    await pane.waitForBody('"first": "1"');

    await typeUrl(page, `${httpbin.base}/delay/5`);
    await pane.startSend();
    await expect(page.getByText('Sending request…').first()).toBeVisible();
    await page.getByTitle('Cancel request').click();
    await expect(page.getByTitle('Cancel request')).toHaveCount(0);
    await expect(pane.status).toHaveText(/^200 /);
    await pane.waitForBody('"first": "1"');

    const consolePane = new ConsolePane(page);
    await consolePane.open();
    await expect(consolePane.entries).toHaveCount(2);
    await expect(consolePane.entries.first().locator('.ce-status')).toHaveText('Cancelled');
    await expect(consolePane.entries.first().locator('.cp-url')).toHaveText(`${httpbin.base}/delay/5`);
  });

  test('a send goes on in another tab: its answer lands in the sending tab, shown on return', async ({ page }) => {
    await openWithTabs(page, [
      // Long enough that the clicks below fall within it on a busy machine.
      { id: 'slow', name: 'slow', url: `${httpbin.base}/delay/6?from=slow` },
      { id: 'other', name: 'other', url: `${httpbin.base}/get?from=other` },
    ]);
    const pane = new ResponsePane(page);
    const tab = (name: string) => page.locator('app-tab-item', { hasText: name });
    const slowAnswer = page.waitForResponse((r) => r.url().endsWith('/api/proxy/send') && r.request().postData()!.includes('slow'));
    // Which answer came last, for the console's order: on a busy machine the slow one may not be last.
    const answered: string[] = [];
    page.on('response', (r) => {
      if (r.url().endsWith('/api/proxy/send')) answered.push(r.request().postData()!.includes('from=slow') ? 'slow' : 'other');
    });
    await pane.startSend();
    await expect(page.getByTitle('Cancel request')).toBeVisible();

    await tab('other').click();
    await expect(page.getByTitle('Cancel request')).toHaveCount(0);
    await expect(page.getByText('No response yet')).toBeVisible();
    // back while it still runs: the tab shows its sending state again
    await tab('slow').click();
    await expect(page.getByTitle('Cancel request')).toBeVisible();
    await expect(page.getByText('Sending request…').first()).toBeVisible();

    // meanwhile the other tab sends and shows its own answer
    await tab('other').click();
    await pane.send();
    await pane.waitForBody('"from": "other"');
    await slowAnswer;
    await expect(pane.status).toHaveText(/^200 /);
    await pane.waitForBody('"from": "other"');
    expect(await pane.bodyText()).not.toContain('slow');

    await tab('slow').click();
    await expect(page.getByTitle('Cancel request')).toHaveCount(0);
    await expect(pane.status).toHaveText(/^200 /);
    await pane.waitForBody('"from": "slow"');

    const consolePane = new ConsolePane(page);
    await consolePane.open();
    await expect(consolePane.entries).toHaveCount(2);
    await expect(consolePane.entries.locator('.ce-status')).toHaveText([/^200/, /^200/]);
    const urls = { slow: `${httpbin.base}/delay/6?from=slow`, other: `${httpbin.base}/get?from=other` };
    expect(answered).toHaveLength(2);
    await expect(consolePane.entries.locator('.cp-url')).toHaveText([...answered].reverse().map((name) => urls[name as keyof typeof urls]));
  });

  for (const [name, others] of [
    ['the last tab', []],
    ['one of two tabs', [{ id: 'other', name: 'other', url: `${httpbin.base}/get` }]],
  ] as const) {
    test(`closing ${name} while it sends cancels the send without a console entry`, async ({ page }) => {
      // It is closed long before the answer could come, however busy the machine.
      await openWithTabs(page, [{ id: 'slow', name: 'slow', url: `${httpbin.base}/delay/10` }, ...others]);
      const pane = new ResponsePane(page);
      const aborted = page.waitForEvent('requestfailed', (r) => r.url().endsWith('/api/proxy/send'));
      await pane.startSend();
      await expect(page.getByTitle('Cancel request')).toBeVisible();
      await page.locator('app-tab-item', { hasText: 'slow' }).getByRole('button', { name: 'Close tab' }).click();
      await aborted;
      await expect(page.locator('app-tab-item')).toHaveCount(others.length);
      // The aborted call can bring nothing more; what the page does about it, it does at once.
      await settle(page);

      const consolePane = new ConsolePane(page);
      await consolePane.open();
      await expect(consolePane.entries).toHaveCount(0);
    });
  }
});
